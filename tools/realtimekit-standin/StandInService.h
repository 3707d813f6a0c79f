#pragma once

#include <QDBusContext>
#include <QJsonObject>
#include <QObject>
#include <QString>

// Answers as RealtimeKit does on the bus it is registered on, and writes
// down every request it gets: who asked, for which thread and priority, the
// caller's RLIMIT_RTTIME at that moment, and whether it was granted. It
// checks what RealtimeKit checks (the thread is the caller's, the priority
// within MaxRealtimePriority, the hard RLIMIT_RTTIME within RTTimeUSecMax)
// and, when granting, makes the thread SCHED_RR with SCHED_RESET_ON_FORK as
// RealtimeKit does; that takes CAP_SYS_NICE, so it grants only where it
// runs with it.
class StandInService final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StandInService)
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
    Q_PROPERTY(qlonglong RTTimeUSecMax READ rtTimeUSecMax)
    Q_PROPERTY(int MaxRealtimePriority READ maxRealtimePriority)
    Q_PROPERTY(int MinNiceLevel READ minNiceLevel)

public:
    struct Terms
    {
        qlonglong rtTimeUsMax = 200000;
        int maxPriority = 20;
        bool granting = true;
        QString logPath;
    };

    explicit StandInService(Terms terms, QObject *parent = nullptr);

    qlonglong rtTimeUSecMax() const { return m_terms.rtTimeUsMax; }
    int maxRealtimePriority() const { return m_terms.maxPriority; }
    int minNiceLevel() const { return -15; }

    void setGranting(bool granting) { m_terms.granting = granting; }

public Q_SLOTS:
    void MakeThreadRealtime(qulonglong thread, uint priority);
    void MakeThreadRealtimeWithPID(qulonglong process, qulonglong thread, uint priority);
    void MakeThreadHighPriority(qulonglong thread, int priority);

private:
    void answer(const QString &method, qulonglong process, qulonglong thread, uint priority);
    void record(const QJsonObject &line);

    Terms m_terms;
};
