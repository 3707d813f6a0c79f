#include "RunSummary.h"

#include "CliTexts.h"
#include "Console.h"
#include "ExitCode.h"

namespace RunSummary {

void tell(Console &console, const GangRun &run, const QString &doneText)
{
    for (const GangRun::PortResult &port : run.ports) {
        const QString text = port.outcome == GangRun::Outcome::Done ? doneText
            : port.outcome == GangRun::Outcome::Failed             ? CliTexts::failedAt(port.slot, port.message)
                                                                   : port.message;
        console.tell(QStringLiteral("%1: %2").arg(port.port, text));
    }
}

int exitCode(const GangRun &run, const JobEnd &end, int stopCode)
{
    if (end.stopped)
        return stopCode;
    int code = ExitCode::Ok;
    for (const GangRun::PortResult &port : run.ports) {
        if (port.outcome == GangRun::Outcome::NoAnswer || port.outcome == GangRun::Outcome::Failed)
            code = ExitCode::worse(code, ExitCode::DeviceFailed);
    }
    if (!end.refusal.isEmpty())
        code = ExitCode::worse(code, ExitCode::DeviceFailed);
    if (end.findingsRefused)
        code = ExitCode::worse(code, ExitCode::FindingsRefused);
    return code;
}

} // namespace RunSummary
