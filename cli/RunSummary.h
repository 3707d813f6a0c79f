#pragma once

#include "GangRun.h"

#include <QString>

class Console;

// The end of a job for the operator and the shell: one line, and the exit
// code made from the same outcomes.
namespace RunSummary {

// One device: "port: doneText", else why, with its slot. A gang: the count
// done of its ports ("записано 3 из 4"), then each failed or silent port
// with why, and what ended the job for all. Green where
// all went well, red for what failed, where the console paints.
void tell(Console &console, const GangRun &run, const QString &doneText);
// Whether every port that took part is done; false when none did.
bool allDone(const GangRun &run);
// The run's exit code; stopCode when the job was stopped by a signal.
int exitCode(const GangRun &run, const JobEnd &end, int stopCode);

} // namespace RunSummary
