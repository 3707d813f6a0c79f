#include "Console.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int DefaultColumns = 80;

} // namespace

Console::Console(bool quiet, std::FILE *out, std::FILE *err)
    : m_quiet(quiet)
    , m_out(out)
    , m_err(err)
{
    const char *term = std::getenv("TERM");
    m_terminal = ::isatty(::fileno(err)) == 1 && !(term && std::strcmp(term, "dumb") == 0);
}

void Console::result(const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_out);
    std::fflush(m_out);
}

void Console::tell(const QString &line)
{
    eraseLive();
    writeErr(line + QLatin1Char('\n'));
    drawLive();
}

void Console::note(const QString &line)
{
    if (!m_quiet)
        tell(line);
}

void Console::showLive(const QStringList &lines)
{
    if (!m_terminal || m_quiet)
        return;
    eraseLive();
    m_live = lines;
    drawLive();
}

void Console::keepLive()
{
    m_live.clear();
    m_liveHeight = 0;
}

void Console::writeErr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_err);
    std::fflush(m_err);
}

void Console::eraseLive()
{
    if (m_liveHeight == 0)
        return;
    // Up to the block's first line and clear to the end of the screen.
    writeErr(QStringLiteral("\x1b[%1A\r\x1b[J").arg(m_liveHeight));
    m_liveHeight = 0;
}

void Console::drawLive()
{
    if (m_live.isEmpty())
        return;
    const int width = columns() - 1;
    QString text;
    for (const QString &line : m_live)
        text += line.left(width) + QLatin1Char('\n');
    writeErr(text);
    m_liveHeight = int(m_live.size());
}

int Console::columns() const
{
    winsize size{};
    if (::ioctl(::fileno(m_err), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return DefaultColumns;
}
