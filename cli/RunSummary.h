#pragma once

#include "GangRun.h"

#include <QString>

class Console;

// The end of a job for the operator and the shell: one line a port, and
// the exit code made from the same outcomes.
namespace RunSummary {

// One line a port: doneText for a done one, else why, with its slot.
void tell(Console &console, const GangRun &run, const QString &doneText);
// The run's exit code; stopCode when the job was stopped by a signal.
int exitCode(const GangRun &run, const JobEnd &end, int stopCode);

} // namespace RunSummary
