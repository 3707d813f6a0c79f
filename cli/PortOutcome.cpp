#include "PortOutcome.h"

#include "CliTexts.h"

JobEnd::PortEnd portOutcome(const PortFacts &port, const JobEnd &end, const PortJob &job)
{
    if (port.beforeJob)
        return {*port.beforeJob, -1, port.failure};
    if (port.dropped)
        return {GangRun::Outcome::Failed, port.failedSlot, port.failure};
    if (port.ownEnd)
        return *port.ownEnd;
    if (end.stopped)
        return {GangRun::Outcome::Stopped, job.stopSlot, CliTexts::stopped(job.stopSlot)};
    // The job gave up on every port at once: what it recorded is not a set.
    if (!end.halted.isEmpty())
        return {GangRun::Outcome::Failed, end.haltedSlot, end.halted};
    if (end.findingsRefused)
        return {GangRun::Outcome::Refused, -1, CliTexts::findingsRefused()};
    if (!end.refusal.isEmpty())
        return {GangRun::Outcome::Refused, -1, end.refusal};
    if (job.ran && job.ranToEnd)
        return {GangRun::Outcome::Done, -1, {}};
    // No reason known, but no end either: never called done.
    return {GangRun::Outcome::Failed, -1, CliTexts::unfinished()};
}
