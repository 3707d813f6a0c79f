#pragma once

#include "GangRun.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class Console;
class GangLink;
class TerminationSignals;

// Bringing the gang's devices in and seeing them go: the connect and its
// wait for the answers, and for --repeat the knocking until a device is
// plugged in and until it is taken away. Every wait runs events and ends
// early on a stop.
class GangConnector final
{
public:
    GangConnector(GangLink &gang, Console &console, const TerminationSignals &stop,
                  std::chrono::milliseconds answerTimeout);

    GangConnector(const GangConnector &) = delete;
    GangConnector &operator=(const GangConnector &) = delete;

    // Opens every port, sends CmdConnect, and waits for the answers; false
    // when no device answered or a stop came (stopped() tells which).
    bool connectAll();
    bool stopped() const { return m_stopped; }
    // What a port came to before any job ran (it could not be opened, it
    // did not answer); none for a port the job is to decide.
    const std::optional<GangRun::Outcome> &beforeJob(int index) const;
    // Every port's pre-job outcome forgotten, for a job on a fresh gang.
    void clearBeforeJob();

    // Knocks until every port's device answers; false on a stop. In a gang,
    // once the first has answered the others have the grace time to follow;
    // those that have not are named and left out of the job (let go, so a
    // device plugged in mid-job does not join it half way), their
    // beforeJob() NoAnswer.
    bool waitForDevices(std::chrono::milliseconds grace);
    // Knocks until every port's device that took part is gone, each answer
    // followed by CmdDisconnect; false on a stop. A port that went away with
    // its device once is only watched from then on. In a gang, a port that
    // failed mid-job is not waited for: what answers there is the next.
    bool waitForRemoval();
    // Runs events for this long or until done says so; false when a stop
    // was asked for.
    bool idle(std::chrono::milliseconds length, const std::function<bool()> &done = {});

private:
    // A port lost before the job, said as it happens in a gang; one
    // device's loss is the run's own result line, said once there.
    void tellLost(int index);
    bool portExists(int index) const;
    // Remembers a port whose device file is gone: its adapter goes with
    // the device.
    void learnWhetherGone(int index);

    GangLink &m_gang;
    Console &m_console;
    const TerminationSignals &m_stop;
    std::chrono::milliseconds m_answerTimeout;
    std::vector<std::optional<GangRun::Outcome>> m_beforeJob;
    std::vector<bool> m_goesWithDevice;
    bool m_stopped = false;
};
