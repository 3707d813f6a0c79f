#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>
#include <vector>

class EmulatorProcess;

// Where an emulator's clock starts on ours. Each emulator stamps its bytes
// on its own clock, counted from its start; the bench writes a few bytes to
// it itself (CmdDisconnect, which the device takes for nothing) and notes
// when: the earliest-arriving of them ties that clock to the bench's (both
// are CLOCK_MONOTONIC), to within the emulator's best wake-up time.
struct EmulatorClock
{
    qint64 originUs = 0; // the emulator's zero on steadyNowUs()
    // How much later than its quickest the emulator took each byte in: the
    // measuring noise, the same kind as in the job's bytes.
    std::vector<double> lateUs;

    // Writes count bytes, gap apart, before anything else has written to
    // the emulator; none when it cannot.
    static std::optional<EmulatorClock> calibrate(const EmulatorProcess &emulator, int count,
                                                  std::chrono::milliseconds gap);
};

// This process's steady clock in microseconds.
qint64 steadyNowUs();
