#include "Pty.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::runtime_error systemError(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

Pty::Pty()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_ownSlave, name, nullptr, nullptr) != 0)
        throw systemError("openpty");
    m_slavePath = name;

    // Bytes pass untouched both ways: no echo, no line editing, no CR/LF
    // translation, 8 bits.
    termios tio{};
    if (::tcgetattr(m_ownSlave, &tio) != 0)
        throw systemError("tcgetattr");
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(m_ownSlave, TCSANOW, &tio) != 0)
        throw systemError("tcsetattr");
}

Pty::~Pty()
{
    vanish();
}

void Pty::linkAs(const std::string &path)
{
    struct stat st{};
    // A link left behind by an emulator that was killed may be replaced;
    // anything else at that path is not ours.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(path.c_str());
    if (::symlink(m_slavePath.c_str(), path.c_str()) != 0)
        throw systemError("symlink " + path);
    m_link = path;
}

void Pty::vanish()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_ownSlave >= 0)
        ::close(m_ownSlave);
    m_master = -1;
    m_ownSlave = -1;
    removeLink();
}

void Pty::removeLink()
{
    if (m_link.empty())
        return;
    char target[4096] = {};
    const ssize_t n = ::readlink(m_link.c_str(), target, sizeof target - 1);
    if (n >= 0 && m_slavePath == std::string(target, static_cast<std::size_t>(n)))
        ::unlink(m_link.c_str());
    m_link.clear();
}
