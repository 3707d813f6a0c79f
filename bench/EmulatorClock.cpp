/*
 * Ties an emulator's clock to the bench's by pairing the time of each write with the log entry at
 * the same position, so calibration has to come before other traffic on the port.
 */
#include "EmulatorClock.h"

#include "Commands.h"
#include "EmulatorProcess.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

qint64 steadyNowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<EmulatorClock> EmulatorClock::calibrate(const EmulatorProcess &emulator, int count,
                                                      std::chrono::milliseconds gap)
{
    const int fd = ::open(QFile::encodeName(emulator.slavePath()).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::vector<qint64> written;
    const char byte = static_cast<char>(CmdDisconnect);
    for (int i = 0; i < count; ++i) {
        written.push_back(steadyNowUs());
        if (::write(fd, &byte, 1) != 1) {
            ::close(fd);
            return std::nullopt;
        }
        std::this_thread::sleep_for(gap);
    }
    ::close(fd);
    if (!emulator.waitForBytes(count))
        return std::nullopt;
    const auto log = emulator.log();
    EmulatorClock clock;
    // A byte cannot be stamped before it is written, so each difference falls short of the true
    // origin by that byte's delay, and the largest is the closest. Writes at 1000 and 2000 stamped
    // 300 and 1250 give 700 and 750: the origin is 750, the lateness 50 and 0.
    clock.originUs = std::numeric_limits<qint64>::min();
    for (int i = 0; i < count; ++i)
        clock.originUs = std::max(clock.originUs, written[std::size_t(i)] - log[i].us);
    for (int i = 0; i < count; ++i)
        clock.lateUs.push_back(double(clock.originUs + log[i].us - written[std::size_t(i)]));
    return clock;
}
