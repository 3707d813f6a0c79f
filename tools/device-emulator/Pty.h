#pragma once

#include <string>

// The device's end of the line: a pseudo-terminal pair in raw mode. The
// emulator keeps a slave descriptor of its own (never read), so the line
// survives the program closing and reopening its port.
class Pty final
{
public:
    Pty();
    ~Pty();

    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    const std::string &slavePath() const { return m_slavePath; }
    // -1 once the device has vanished.
    int master() const { return m_master; }

    // Makes path a symlink to the slave; removed again when the pty goes.
    void linkAs(const std::string &path);
    // Closes both ends the emulator holds, as an unplugged adapter does:
    // the program's descriptor is hung up and the device file goes away.
    void vanish();

private:
    void removeLink();

    int m_master = -1;
    int m_ownSlave = -1;
    std::string m_slavePath;
    std::string m_link;
};
