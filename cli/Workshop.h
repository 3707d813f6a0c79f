#pragma once

#include "CliRequest.h"
#include "GangLink.h"
#include "PulseInput.h"
#include "SoundSetReport.h"
#include "SteadyWaits.h"
#include "StoppableWaits.h"
#include "VerifyReport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Console;
class LocalPlayer;
class SoundSet;
class TerminationSignals;
class TBComPort;
class TerminalControls;

// The subcommands that drive devices: record, erase, test, play and verify,
// on one port or a gang of them (verify: one), once or one device after another (--repeat). The
// jobs, the link and the player are the window's own; this is the shell
// that connects, runs a job, disconnects and says how it went.
class Workshop final
{
public:
    enum class Outcome { Done, NoAnswer, Failed, Stopped, Refused };

    struct PortResult
    {
        QString port;
        Outcome outcome = Outcome::Done;
        int slot = -1;     // where it failed; -1 outside a job
        QString message;   // why, for all but Done
        int sent = 0;      // paced bytes it took
    };
    struct SlotResult
    {
        int slot;
        std::chrono::microseconds since; // after the job's start
        QByteArray sent;
    };
    struct Run
    {
        QList<PortResult> ports;
        QList<SlotResult> slots;
        QByteArray sent;
    };

    Workshop(const CliRequest &request, Console &console, const TerminationSignals &stop);
    ~Workshop();

    Workshop(const Workshop &) = delete;
    Workshop &operator=(const Workshop &) = delete;

    // Runs the request's subcommand; the exit code.
    int run();
    // The result as --json prints it, without the exit code.
    QJsonObject json() const;

private:
    struct JobEnd
    {
        bool stopped = false;
        bool findingsRefused = false;
        QString refusal;
        // Why the job ended by itself mid-way (the sound output went), at
        // which slot; empty when it did not.
        QString halted;
        int haltedSlot = -1;
    };

    int record();
    int recordRepeatedly();
    int erase();
    int playbackTest();
    int play();
    int verify();
    // The verify job on the connected device, with its own progress; after
    // a record (record --verify) or alone.
    void hearDevice();
    // The verify's verdicts, one line a slot, and its part of the exit code.
    int tellHeard();

    // Opens every port, sends CmdConnect, and waits for the answers; false
    // when no device answered or a stop came.
    bool connectAll();
    // Runs one job on the gang with the pre-job outcomes settled, then
    // disconnects (or shuts down after a stop) and records the run.
    JobEnd runJob(TerminalControls *controls, const std::function<void()> &job);
    bool waitForDevices();
    bool waitForRemoval();
    // Runs events for this long or until done says so; false when a stop
    // was asked for.
    bool idle(std::chrono::milliseconds length, const std::function<bool()> &done = {});
    void tellSummary(const Run &run, const QString &doneText);
    int exitCodeOf(const Run &run, const JobEnd &end) const;
    int stopCode() const;
    void prepareSoundSet();

    const CliRequest &m_request;
    Console &m_console;
    const TerminationSignals &m_stop;
    // The components outlive the gang's links.
    std::vector<std::unique_ptr<TBComPort>> m_components;
    SteadyWaits m_waits;
    GangLink m_gang{m_waits};
    StoppableWaits m_jobWaits;
    std::unique_ptr<LocalPlayer> m_player;
    std::unique_ptr<SoundSet> m_set;
    int m_delayMs = 0;
    PulseInput m_input;
    std::optional<VerifyReport> m_heard;
    QString m_heardRefusal;
    // Why the verify ended mid-way (the input died, the device went).
    QString m_heardHalt;

    std::vector<std::optional<Outcome>> m_preJob;
    QList<Run> m_runs;
    std::optional<SoundSetReport> m_report;
    bool m_findingsShown = false;
    bool m_stoppedMidJob = false;
    int m_stopSlot = -1;
    int m_done = 0;
    int m_failed = 0;
    int m_interrupted = 0;
};
