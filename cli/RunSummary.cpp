/*
 * Sums up a finished run twice from the same port results: as one line for the operator and as a
 * code for the shell. tell() words a single port in full, but for several it counts the done ones,
 * lists the failures and adds once what ended the job for all. exitCode() also needs the job's own
 * end, because a stop or a refusal is not read from the ports there.
 */
#include "RunSummary.h"

#include "CliTexts.h"
#include "Console.h"
#include "ExitCode.h"

#include <QStringList>

namespace RunSummary {

namespace {

// Stopped is left out on purpose of colour: a stop that was asked for is shown plain, not red.
bool failed(GangRun::Outcome outcome)
{
    return outcome == GangRun::Outcome::Failed || outcome == GangRun::Outcome::NoAnswer
        || outcome == GangRun::Outcome::Refused;
}

} // namespace

void tell(Console &console, const GangRun &run, const QString &doneText)
{
    if (run.ports.size() == 1) {
        const GangRun::PortResult &port = run.ports.first();
        // Only Failed is worded with its slot; for the other unfinished outcomes the port's
        // message is shown as it stands.
        const QString text = port.outcome == GangRun::Outcome::Done ? doneText
            : port.outcome == GangRun::Outcome::Failed             ? CliTexts::failedAt(port.slot, port.message)
                                                                   : port.message;
        const Console::Tone tone = port.outcome == GangRun::Outcome::Done ? Console::Tone::Good
            : failed(port.outcome)                                      ? Console::Tone::Bad
                                                                        : Console::Tone::Plain;
        console.tell(console.paint(QStringLiteral("%1: %2").arg(port.port, text), tone));
        return;
    }
    int done = 0;
    int tookPart = 0;
    QStringList failures;
    // Stopped or refused: the same for every port, said once.
    QString forAll;
    bool forAllFailed = false;
    for (const GangRun::PortResult &port : run.ports) {
        ++tookPart;
        switch (port.outcome) {
        case GangRun::Outcome::Done:
            ++done;
            break;
        case GangRun::Outcome::Failed:
        case GangRun::Outcome::NoAnswer:
            // A slot below 0 means the failure belongs to no slot, so the message stands without a
            // place.
            failures << QStringLiteral("%1 — %2").arg(
                port.port, port.slot < 0 ? port.message
                                         : QStringLiteral("на слоте %1: %2").arg(port.slot).arg(port.message));
            break;
        case GangRun::Outcome::Stopped:
        case GangRun::Outcome::Refused:
            // Each such port overwrites the text and its colour, so the last one in the list
            // decides both.
            forAll = port.message;
            forAllFailed = port.outcome == GangRun::Outcome::Refused;
            break;
        }
    }
    // "записано 3 из 4", but "слот 5 сыгран: 3 из 4".
    const QString count = doneText.contains(QLatin1Char(' ')) ? QStringLiteral("%1: %2 из %3") : QStringLiteral("%1 %2 из %3");
    // An empty run reads as 0 of 0 and stays plain, as allDone() is false for it.
    QString line = console.paint(count.arg(doneText).arg(done).arg(tookPart),
                                 allDone(run) ? Console::Tone::Good : Console::Tone::Plain);
    if (!failures.isEmpty())
        line += QStringLiteral("; ")
            + console.paint(QStringLiteral("отказ: ") + failures.join(QStringLiteral("; ")), Console::Tone::Bad);
    if (!forAll.isEmpty())
        line += QStringLiteral("; ") + console.paint(forAll, forAllFailed ? Console::Tone::Bad : Console::Tone::Plain);
    console.tell(line);
}

bool allDone(const GangRun &run)
{
    int done = 0;
    for (const GangRun::PortResult &port : run.ports) {
        if (port.outcome == GangRun::Outcome::Done)
            ++done;
        else
            return false;
    }
    // An empty list passes the loop without a return; the count keeps that from reading as
    // success.
    return done > 0;
}

int exitCode(const GangRun &run, const JobEnd &end, int stopCode)
{
    // A stop outweighs everything else, even ports that failed before it came.
    if (end.stopped)
        return stopCode;
    // Codes are folded through ExitCode::worse, which settles the winner when several apply.
    // Refused ports add nothing in the loop: their code comes from the job's end below.
    int code = ExitCode::Ok;
    for (const GangRun::PortResult &port : run.ports) {
        if (port.outcome == GangRun::Outcome::NoAnswer || port.outcome == GangRun::Outcome::Failed)
            code = ExitCode::worse(code, ExitCode::DeviceFailed);
    }
    if (!end.refusal.isEmpty())
        code = ExitCode::worse(code, end.refusalCode);
    if (end.findingsRefused)
        code = ExitCode::worse(code, ExitCode::FindingsRefused);
    return code;
}

} // namespace RunSummary
