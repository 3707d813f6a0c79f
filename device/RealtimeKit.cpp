/*
 * Talks to RealtimeKit over the system D-Bus: reads the limits it sets and asks it to make a
 * thread real-time. Every request goes through one blocking call with a timeout, and any failure
 * on the way comes back as an empty optional or false, so the caller can carry on without the
 * priority.
 */
#include "RealtimeKit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace {

const QString Service = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString Path = QStringLiteral("/org/freedesktop/RealtimeKit1");

// The service answers within milliseconds; a bus that does not must not hold
// a job's start for long.
constexpr int CallTimeoutMs = 1000;

std::optional<QDBusMessage> call(const QDBusMessage &message)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage reply = bus.call(message, QDBus::Block, CallTimeoutMs);
    // A timeout or a refusal arrives as an error message, not as a missing reply, so the type
    // tells them apart from an answer.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply;
}

std::optional<long long> property(const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << Service << name;
    const std::optional<QDBusMessage> reply = call(get);
    if (!reply || reply->arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    // Properties.Get wraps its value in a D-Bus variant, which has to be opened before the number
    // can be read.
    const long long value = qvariant_cast<QDBusVariant>(reply->arguments().constFirst()).variant().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

std::optional<RealtimeKit::Terms> RealtimeKit::terms()
{
    const std::optional<long long> priority = property(QStringLiteral("MaxRealtimePriority"));
    if (!priority)
        return std::nullopt;
    const std::optional<long long> rtTime = property(QStringLiteral("RTTimeUSecMax"));
    if (!rtTime)
        return std::nullopt;
    return Terms{int(*priority), *rtTime};
}

bool RealtimeKit::makeThreadRealtime(pid_t thread, int priority)
{
    QDBusMessage request = QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("MakeThreadRealtime"));
    // The argument types form the D-Bus signature: a 64-bit then a 32-bit unsigned integer, so the
    // casts must stay.
    request << qulonglong(thread) << uint(priority);
    // True means only that the service replied without an error; the thread's scheduling class is
    // not checked here.
    return call(request).has_value();
}
