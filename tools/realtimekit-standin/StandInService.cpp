/*
 * Checks requests for realtime scheduling against the configured terms and carries out those that
 * pass. Both realtime calls end in one shared routine, which reads the process's limits and
 * threads from /proc, settles on a grant or a refusal, logs the outcome and only then replies.
 * High-priority requests skip those checks and are refused outright.
 */
#include "StandInService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <sched.h>

namespace {

// The "Max realtime timeout" line of /proc/PID/limits: soft and hard, in us;
// -1 for unlimited, -2 when it cannot be read.
std::pair<qlonglong, qlonglong> rtTimeLimits(qulonglong process)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(process));
    if (!limits.open(QIODevice::ReadOnly))
        return {-2, -2};
    const QString text = QString::fromLatin1(limits.readAll());
    // MultilineOption lets ^ match at the start of each line; without it only the first line of
    // the file could match.
    static const QRegularExpression line(QStringLiteral("^Max realtime timeout\\s+(\\S+)\\s+(\\S+)"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(text);
    if (!match.hasMatch())
        return {-2, -2};
    const auto value = [](const QString &word) {
        bool ok = false;
        const qlonglong n = word.toLongLong(&ok);
        // A word that is no number, such as "unlimited", becomes -1. A line with "200000
        // unlimited" thus yields {200000, -1}.
        return ok ? n : -1;
    };
    return {value(match.captured(1)), value(match.captured(2))};
}

const QString Refused = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");

} // namespace

StandInService::StandInService(Terms terms, QObject *parent)
    : QObject(parent)
    , m_terms(std::move(terms))
{
}

void StandInService::MakeThreadRealtime(qulonglong thread, uint priority)
{
    // This call carries no process id, so the bus is asked which process owns the sender's name.
    // message() and connection() are meaningful only while a D-Bus call is being handled.
    const uint caller = connection().interface()->servicePid(message().service());
    answer(QStringLiteral("MakeThreadRealtime"), caller, thread, priority);
}

void StandInService::MakeThreadRealtimeWithPID(qulonglong process, qulonglong thread, uint priority)
{
    answer(QStringLiteral("MakeThreadRealtimeWithPID"), process, thread, priority);
}

void StandInService::MakeThreadHighPriority(qulonglong thread, int priority)
{
    const uint caller = connection().interface()->servicePid(message().service());
    record(QJsonObject{{QStringLiteral("method"), QStringLiteral("MakeThreadHighPriority")},
                       {QStringLiteral("pid"), qint64(caller)},
                       {QStringLiteral("thread"), qint64(thread)},
                       {QStringLiteral("priority"), priority},
                       {QStringLiteral("granted"), false},
                       {QStringLiteral("refusal"), QStringLiteral("not offered by the stand-in")}});
    sendErrorReply(Refused, QStringLiteral("not offered by the stand-in"));
}

void StandInService::answer(const QString &method, qulonglong process, qulonglong thread, uint priority)
{
    const auto [soft, hard] = rtTimeLimits(process);
    const bool callersThread = QFileInfo::exists(QStringLiteral("/proc/%1/task/%2").arg(process).arg(thread));
    QString refusal;
    // The first failing test supplies the refusal. With a maximum of 20, a request for priority 21
    // under an unlimited hard limit is refused for its priority. The granting switch comes last,
    // so a request outside the terms gets its specific reason even while everything is being
    // refused. The hard < 0 test catches both unlimited (-1) and unreadable (-2).
    if (!callersThread)
        refusal = QStringLiteral("thread %1 is not one of process %2").arg(thread).arg(process);
    else if (priority < 1 || int(priority) > m_terms.maxPriority)
        refusal = QStringLiteral("priority %1 is outside 1..%2").arg(priority).arg(m_terms.maxPriority);
    else if (hard < 0 || hard > m_terms.rtTimeUsMax)
        refusal = QStringLiteral("RLIMIT_RTTIME hard limit %1 is above %2").arg(hard).arg(m_terms.rtTimeUsMax);
    else if (!m_terms.granting)
        refusal = QStringLiteral("refused on purpose");
    if (refusal.isEmpty()) {
        // Linux applies this to the single thread whose id is given, not to its whole process. A
        // failure is turned into a refusal, so the log and the reply agree.
        const sched_param param{int(priority)};
        if (::sched_setscheduler(pid_t(thread), SCHED_RR | SCHED_RESET_ON_FORK, &param) != 0)
            refusal = QStringLiteral("cannot grant: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Logged before any reply goes out, so a client that has its answer can already find the line
    // in the log.
    record(QJsonObject{
        {QStringLiteral("method"), method},
        {QStringLiteral("pid"), qint64(process)},
        {QStringLiteral("thread"), qint64(thread)},
        {QStringLiteral("priority"), qint64(priority)},
        {QStringLiteral("callersThread"), callersThread},
        {QStringLiteral("rtTimeSoft"), soft},
        {QStringLiteral("rtTimeHard"), hard},
        {QStringLiteral("granted"), refusal.isEmpty()},
        {QStringLiteral("refusal"), refusal},
    });
    // With no error sent, Qt answers with an empty reply when the slot returns, and that is how
    // the caller learns of a grant.
    if (!refusal.isEmpty())
        sendErrorReply(Refused, refusal);
}

void StandInService::record(const QJsonObject &line)
{
    if (m_terms.logPath.isEmpty())
        return;
    // Opened and closed for each request, so the line has left Qt's buffer on return. If the file
    // cannot be opened, the line is dropped and the request is still answered.
    QFile log(m_terms.logPath);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}
