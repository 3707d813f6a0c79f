#pragma once

#include "GangRun.h"

#include <QString>

#include <optional>

// What a port came to in one job, from what is known of it and of the job:
// never done by default, only where the job ran to its end with the port in.
struct PortFacts
{
    // Settled before the job ran (could not be opened, did not answer).
    std::optional<GangRun::Outcome> beforeJob;
    // Lost mid-job, at failedSlot, saying failure.
    bool dropped = false;
    int failedSlot = -1;
    QString failure;
    // How the job said it ended for this port alone, going on with the
    // others (a gang's verify).
    std::optional<JobEnd::PortEnd> ownEnd;
};

struct PortJob
{
    // Whether there was a job at all, and whether it ran to its end.
    bool ran = false;
    bool ranToEnd = false;
    // The slot a stop came at.
    int stopSlot = -1;
};

// First what ended the port itself, then what ended the job for all.
JobEnd::PortEnd portOutcome(const PortFacts &port, const JobEnd &end, const PortJob &job);
