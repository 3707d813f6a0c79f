/*
 * Runs the one subcommand the request names and turns its end into the process exit code. The port
 * list, the check of a sound set and the journal are worked out here; the other commands go to an
 * object made for that single run. Whatever branch is taken leaves its keys in one JSON object,
 * and run() adds the common keys and prints it after the branch has returned. The handlers here
 * hold back their plain result lines under --json, so that object is the only result they give.
 * Notes and errors go through the console's other calls in both modes.
 */
#include "Program.h"

#include "CheckExit.h"
#include "CliTexts.h"
#include "Console.h"
#include "ExitCode.h"
#include "FitCommand.h"
#include "JsonParts.h"
#include "Journal.h"
#include "JournalEntry.h"
#include "JournalTexts.h"
#include "LocalPlayer.h"
#include "PackCommand.h"
#include "RememberedChoices.h"
#include "ResultJson.h"
#include "ResultSchema.h"
#include "SoundSet.h"
#include "SoundSetCheck.h"
#include "DeviceCommands.h"
#include "TerminationSignals.h"

#include <QJsonArray>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>

namespace {

QString hex4(quint16 id)
{
    // Zeros fill the number up to four digits, so 0x403 reads "0403" and ids line up as they are
    // usually written.
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

// What the system knows of an adapter, for telling the ports of a gang
// apart: its description, maker and serial number.
QString portDetails(const QSerialPortInfo &info)
{
    // Builds "description (maker, серийный номер n)" from whatever is known. Without a description
    // the text starts at the bracket, and with nothing known it is empty, which listPorts() takes
    // as the sign to print the port name alone.
    QStringList extra;
    if (!info.manufacturer().isEmpty())
        extra << info.manufacturer();
    if (!info.serialNumber().isEmpty())
        extra << QStringLiteral("серийный номер %1").arg(info.serialNumber());
    QString text = info.description();
    if (!extra.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + QLatin1Char('(') + extra.join(QStringLiteral(", "))
            + QLatin1Char(')');
    return text;
}

// A journal line for the operator: when, what, where, and how it ended.
QString journalLine(const QJsonObject &line)
{
    QStringList parts{JournalTexts::time(line), JournalTexts::job(line), JournalTexts::port(line),
                      JournalTexts::outcome(line)};
    // These two may be empty. They are added only when they hold text, as an empty part would
    // leave a doubled gap in the joined line.
    for (const QString &more : {JournalTexts::verify(line), JournalTexts::set(line)}) {
        if (!more.isEmpty())
            parts << more;
    }
    parts << JournalTexts::frontEnd(line);
    return parts.join(QStringLiteral("  "));
}

} // namespace

Program::Program(const CliRequest &request, Console &console, const TerminationSignals &stop)
    : m_request(request)
    , m_console(console)
    , m_stop(stop)
{
}

int Program::run()
{
    QJsonObject json;
    int code = ExitCode::Ok;
    switch (m_request.command) {
    case CliCommand::Ports:
        code = listPorts(json);
        break;
    case CliCommand::Check:
        code = checkSoundSet(json);
        break;
    case CliCommand::Journal:
        code = showJournal(json);
        break;
    case CliCommand::Fit:
        code = FitCommand(m_request, m_console, m_stop).run(json);
        break;
    case CliCommand::Pack:
        code = PackCommand(m_request, m_console).run(json);
        break;
    case CliCommand::Record:
    case CliCommand::Erase:
    case CliCommand::Test:
    case CliCommand::Play:
    case CliCommand::Verify: {
        // This object gathers its own JSON while it runs, so it has to be fetched after run() and
        // before the common keys are added below.
        DeviceCommands commands(m_request, m_console, m_stop);
        code = commands.run();
        json = commands.json();
        break;
    }
    }
    // Added last, when the code is final. A branch that returned early with an error still gets
    // here, so its JSON also carries the command and the exit code. A key of the same name set by
    // the branch would be replaced.
    if (m_request.json) {
        json.insert(QStringLiteral("schemaVersion"), ResultSchema::Version);
        json.insert(QStringLiteral("command"), ResultJson::commandName(m_request.command));
        json.insert(QStringLiteral("exitCode"), code);
        m_console.result(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
    }
    return code;
}

int Program::listPorts(QJsonObject &json)
{
    QJsonArray ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        const QString details = portDetails(info);
        // A tab parts the name from the details, which may hold spaces themselves.
        if (!m_request.json)
            m_console.result(details.isEmpty() ? info.portName() : info.portName() + QLatin1Char('\t') + details);
        QJsonObject port{
            {QStringLiteral("port"), info.portName()},
            {QStringLiteral("location"), info.systemLocation()},
            {QStringLiteral("description"), info.description()},
            {QStringLiteral("manufacturer"), info.manufacturer()},
            {QStringLiteral("serialNumber"), info.serialNumber()},
        };
        // The ids are left out when the system gives none, so a missing id can't be mistaken for
        // "0000".
        if (info.hasVendorIdentifier())
            port.insert(QStringLiteral("vendorId"), hex4(info.vendorIdentifier()));
        if (info.hasProductIdentifier())
            port.insert(QStringLiteral("productId"), hex4(info.productIdentifier()));
        ports.append(port);
    }
    // Finding no port is no failure: the array stays empty and the exit code is Ok.
    if (infos.isEmpty())
        m_console.note(QStringLiteral("Последовательных портов в системе не найдено"));
    json.insert(QStringLiteral("ports"), ports);
    return ExitCode::Ok;
}

int Program::checkSoundSet(QJsonObject &json)
{
    const RememberedChoices remembered;
    const SoundSet set(remembered.chooseSoundFolder(m_request.sounds));
    // The fallback applies only when no delay was given; an explicit 0 in the request is kept as
    // 0.
    const int delay = m_request.delayMs.value_or(remembered.extraDelayMs());
    // The check weighs the output's latency the way the recording meets it.
    LocalPlayer player;
    // Without an audio output there is no latency to ask for, and the check runs with zero.
    const auto latency = player.hasOutput() ? player.outputLatency() : std::chrono::microseconds{0};
    // The callback lets the check notice a signal while it works; a report cut short that way is
    // marked stopped and handled apart.
    const SoundSetReport report
        = SoundSetCheck(set).run({delay, latency}, [this] { return m_stop.requested(); });
    if (report.stopped) {
        // What was found before the stop is not the set's whole story.
        json.insert(QStringLiteral("folder"), report.folder);
        json.insert(QStringLiteral("delayMs"), delay);
        json.insert(QStringLiteral("findings"), JsonParts::findings(report.findings));
        m_console.tell(QStringLiteral("Проверка набора %1 остановлена").arg(report.folder));
        // The signal's number is added to the base, so SIGINT, number 2, ends as SignalBase + 2.
        // The partial findings reach only the JSON, not the plain result lines.
        return ExitCode::SignalBase + m_stop.received();
    }

    int curable = 0;
    for (const Finding &f : report.findings) {
        // The verdict is optional. A finding without one is printed as it is and does not count
        // towards the hint about fitting.
        const bool cures = f.verdict && fitCures(*f.verdict);
        curable += cures ? 1 : 0;
        if (!m_request.json)
            m_console.result(cures ? f.text + QStringLiteral(" (поправит подгонка: fit)") : f.text);
    }
    m_console.note(QStringLiteral("Набор звуков %1: %2").arg(report.folder, findingsText(report)));
    if (curable > 0)
        m_console.note(QStringLiteral("Подгонка поправит находок — %1: soundsetup-cli fit --sounds %2 --all")
                           .arg(curable)
                           .arg(report.folder));
    // Filled in before either return below, so a refused folder is still described in the JSON.
    json.insert(QStringLiteral("folder"), report.folder);
    json.insert(QStringLiteral("delayMs"), delay);
    json.insert(QStringLiteral("findings"), JsonParts::findings(report.findings));
    // A folder named on the command line that is no set is a mistake in it.
    if (!report.refusal.isEmpty() && !m_request.sounds.isEmpty())
        return ExitCode::Usage;
    // A refused set also ends here when the request named no folder, since the choice then wasn't
    // a command line mistake.
    return checkExitCode(report);
}

int Program::showJournal(QJsonObject &json)
{
    QString error;
    qsizetype tooLong = 0;
    const QList<QJsonObject> lines = Journal::read(m_request.journal, &error, &tooLong);
    // An unreadable journal ends the command before its own keys are set. Overlong lines, by
    // contrast, are only told about and leave the exit code alone.
    if (!error.isEmpty()) {
        m_console.tell(QStringLiteral("Журнал не прочитать: %1").arg(error));
        return ExitCode::DeviceFailed;
    }
    if (tooLong > 0)
        m_console.tell(JournalTexts::tooLong(tooLong));
    QJsonArray entries;
    for (const QJsonObject &line : lines) {
        // An invalid since means no lower bound. The bound itself is included: a job at exactly
        // that time is listed.
        if (m_request.since.isValid() && JournalEntry::timeOf(line) < m_request.since)
            continue;
        entries.append(line);
        if (!m_request.json)
            m_console.result(journalLine(line));
    }
    // A file of nothing but broken lines is not an empty journal.
    const bool holdsBytes = QFileInfo(m_request.journal).size() > 0;
    // Three different reasons for an empty list: lines were read but all lie before since, the
    // file has bytes but gave no line, or it has no bytes at all. With five lines read and all
    // five too old, the last text is used.
    if (entries.isEmpty())
        m_console.note(lines.isEmpty() ? (holdsBytes ? QStringLiteral("В журнале %1 нет ни одной читаемой строки работы")
                                                     : QStringLiteral("Журнал %1 пуст"))
                                             .arg(m_request.journal)
                                       : QStringLiteral("В журнале %1 нет работ с %2")
                                             .arg(m_request.journal,
                                                  m_request.since.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    json.insert(QStringLiteral("journal"), m_request.journal);
    json.insert(QStringLiteral("entries"), entries);
    return ExitCode::Ok;
}
