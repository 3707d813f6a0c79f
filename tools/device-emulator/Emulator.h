#pragma once

#include "ByteLog.h"
#include "Device.h"
#include "Options.h"
#include "Pty.h"
#include "SlotStore.h"

#include <chrono>

// The stand-in device: reads the line, logs and answers every byte, and
// keeps its slots, until SIGINT or SIGTERM.
class Emulator final
{
public:
    explicit Emulator(const Options &options);
    ~Emulator();

    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;

    // The slave's path goes to stdout first; returns the exit status.
    int run();

private:
    using Clock = std::chrono::steady_clock;

    std::chrono::microseconds sinceStart() const;
    // false when the line has gone.
    bool readLine();
    void reply(const std::vector<std::uint8_t> &bytes);

    const Options &m_options;
    const Clock::time_point m_start = Clock::now();
    int m_signals = -1;
    Pty m_pty;
    ByteLog m_log;
    SlotStore m_slots;
    Device m_device;
    long m_received = 0;
};
