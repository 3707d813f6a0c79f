#pragma once

#include "CliRequest.h"
#include "DeviceHearing.h"
#include "GangConnector.h"
#include "GangLink.h"
#include "GangRun.h"
#include "SoundSetReport.h"
#include "SteadyWaits.h"
#include "StoppableWaits.h"

#include <QJsonObject>
#include <QList>
#include <QString>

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
    Workshop(const CliRequest &request, Console &console, const TerminationSignals &stop);
    ~Workshop();

    Workshop(const Workshop &) = delete;
    Workshop &operator=(const Workshop &) = delete;

    // Runs the request's subcommand; the exit code.
    int run();
    // The result as --json prints it, without the exit code.
    QJsonObject json() const;

private:
    int record();
    int recordRepeatedly();
    int erase();
    int playbackTest();
    int play();
    int verify();

    // Runs one job on the gang with the pre-job outcomes settled, then
    // disconnects (or shuts down after a stop) and records the run.
    JobEnd runJob(TerminalControls *controls, const std::function<void()> &job);
    int stopCode() const;
    void prepareSoundSet();
    // --slots, or every slot.
    SlotSelection chosenSlots() const;

    const CliRequest &m_request;
    Console &m_console;
    const TerminationSignals &m_stop;
    // The components outlive the gang's links.
    std::vector<std::unique_ptr<TBComPort>> m_components;
    SteadyWaits m_waits;
    GangLink m_gang{m_waits};
    GangConnector m_connector;
    StoppableWaits m_jobWaits;
    std::unique_ptr<LocalPlayer> m_player;
    std::unique_ptr<SoundSet> m_set;
    int m_delayMs = 0;
    DeviceHearing m_hearing;

    QList<GangRun> m_runs;
    std::optional<SoundSetReport> m_report;
    bool m_findingsShown = false;
    int m_stopSlot = -1;
    int m_done = 0;
    int m_failed = 0;
    int m_interrupted = 0;
};
