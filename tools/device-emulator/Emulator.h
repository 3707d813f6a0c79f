#pragma once

#include "ByteLog.h"
#include "Device.h"
#include "Dump.h"
#include "Ears.h"
#include "Mouth.h"
#include "Options.h"
#include "Pty.h"
#include "SlotStore.h"

#include <chrono>
#include <memory>
#include <optional>

// The stand-in device: reads the line, logs and answers every byte, keeps
// its slots with what it heard in them and plays them back, until SIGINT or
// SIGTERM; then writes its dump if asked to.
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
    // Takes what is still waiting on the line, when the emulator is asked to stop.
    void drainLine();
    void reply(const std::vector<std::uint8_t> &bytes);
    // The work that falls due with time rather than with a byte: the
    // recording limit, cutting ended recordings out of what was heard, and
    // a play that waits for its recording's sound.
    void tick();
    // Milliseconds until tick() has work, or -1 for none.
    int tickTimeout() const;
    void cutRecordings(bool evenUnsettled);
    // Ends the last recording and writes the dump; the exit status.
    int finish();

    const Options &m_options;
    const Clock::time_point m_start = Clock::now();
    int m_signals = -1;
    Pty m_pty;
    ByteLog m_log;
    SlotStore m_slots;
    Device m_device;
    std::optional<Dump> m_dump;
    // Both absent when there is no sound server.
    std::unique_ptr<Ears> m_ears;
    std::unique_ptr<Mouth> m_mouth;
    std::optional<int> m_pendingPlay;
    bool m_deafnessReported = false;
    bool m_hearingReported = false;
    long m_received = 0;
};
