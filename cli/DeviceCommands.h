#pragma once

#include "CliRequest.h"
#include "DeviceHearing.h"
#include "GangConnector.h"
#include "GangLink.h"
#include "GangRun.h"
#include "JobPriorities.h"
#include "Journal.h"
#include "JournalEntry.h"
#include "PortIdentity.h"
#include "SoundSetReport.h"
#include "SteadyWaits.h"
#include "StoppableWaits.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Console;
class LocalPlayer;
class RecordAllJob;
class SoundSet;
class TerminationSignals;
class TBComPort;
class TerminalControls;

// The subcommands that drive devices: record, erase, test, play and verify,
// on one port or a gang of them, once or one device after another (--repeat). The
// jobs, the link and the player are the window's own; this is the shell
// that connects, runs a job, disconnects and says how it went.
class DeviceCommands final
{
public:
    DeviceCommands(const CliRequest &request, Console &console, const TerminationSignals &stop);
    ~DeviceCommands();

    DeviceCommands(const DeviceCommands &) = delete;
    DeviceCommands &operator=(const DeviceCommands &) = delete;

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

    // What a job does on the connected gang; true when it ran to its end.
    // It may say how it ended by itself mid-way in the JobEnd.
    using Job = std::function<bool(JobEnd &end)>;
    // Runs one job on the gang with the pre-job outcomes settled, then
    // disconnects (or shuts down after a stop) and records the run. A port
    // is done only where the job ran to its end with the port still in.
    JobEnd runJob(TerminalControls *controls, const Job &job);
    int stopCode() const;
    void prepareSoundSet();
    // The exit code of a set that cannot be used at all.
    int setRefusalCode() const;
    // One journal line a port for the run just ended, and with
    // --json-lines the same line on stdout.
    void journalRun(const GangRun &run, const QList<PortIdentity::Adapter> &adapters,
                    const std::optional<SoundSetReport> &check);
    // --slots, or every slot.
    SlotSelection chosenSlots() const;
    // Each device of the gang still in plays its slots in turn while the
    // others stay connected and silent: they share the one sound input.
    void hearInTurn(const SlotSelection &chosen);
    // The verdicts of every device heard, each with its port in a gang;
    // the worst of their exit codes.
    int tellHeard(bool tellHalt) const;
    // With --at-once, a gang's devices heard together, each on its own
    // channel of the input; otherwise, or on an input of one channel, in turn.
    void hearGang(const SlotSelection &chosen);
    // record --verify --repeat --at-once: each gang's hearing starts afresh.
    void beginGangVerify();
    // The recording, then every slot of each device heard; true when the
    // recording ran to its end. recordingEnded: before the first slot is heard.
    bool recordThenHear(RecordAllJob &job, TerminalControls &controls, const SlotSelection &chosen,
                        const std::function<void()> &recordingEnded);
    // The gang just heard, for the shift's --json runs.
    void keepGangHeard();
    // The first hearing that ran, else the first: the input all of them hear.
    const DeviceHearing &anyHearing() const;

    const CliRequest &m_request;
    Console &m_console;
    const TerminationSignals &m_stop;
    // The components outlive the gang's links.
    std::vector<std::unique_ptr<TBComPort>> m_components;
    SteadyWaits m_waits;
    GangLink m_gang{m_waits};
    GangConnector m_connector;
    // Each port's priority: every job talks to the ports of the gang that
    // are in when it starts.
    JobPriorities m_priorities;
    StoppableWaits m_jobWaits;
    std::unique_ptr<LocalPlayer> m_player;
    std::unique_ptr<SoundSet> m_set;
    int m_delayMs = 0;
    // One a port: a gang's devices are heard one after another.
    std::vector<std::unique_ptr<DeviceHearing>> m_hearings;

    Journal m_journal;
    const QString m_shift = JournalEntry::newShift();
    // The devices a --repeat shift has seen so far.
    int m_deviceNumber = 0;
    QList<GangRun> m_runs;
    // Where the record's bytes end in the gang's sent() and per port, when a
    // verify follows in the same job; -1 otherwise.
    qsizetype m_recordEnd = -1;
    QList<int> m_recordSent;
    std::optional<SoundSetReport> m_report;
    bool m_findingsShown = false;
    int m_stopSlot = -1;
    int m_done = 0;
    int m_failed = 0;
    int m_interrupted = 0;
    int m_noAnswer = 0;
    // With --repeat and --verify: the worst of the gangs' verify codes, and
    // per gang heard its ports' verify, for the shift's runs.
    int m_verifyCode = 0;
    QList<QJsonArray> m_gangsHeard;
};
