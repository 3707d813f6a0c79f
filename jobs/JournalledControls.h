#pragma once

#include "JobControls.h"
#include "JournalEntry.h"
#include "SlotSelection.h"
#include "SoundSetReport.h"
#include "VerifyReport.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class JobPriorities;
class Journal;
class SoundSet;

// A front end's jobs with their journal: it stands between the jobs and the
// front end's own controls, passes every call on, notes on the way how the
// job goes (the check, a refusal, the operator's answer, a stop, the slot
// reached), and writes the job's line when the job ends, whatever its end.
// Every call of JobControls must be passed on here, or the front end would
// miss it.
class JournalledControls final : public JobControls
{
public:
    struct Job
    {
        QString name;               // "record", "partial-record", "erase", "verify"
        QString port;
        const SoundSet *set = nullptr; // the set the job takes; null for one without (erase)
        QList<int> chosenSlots;     // a partial record's slots
    };

    // tell: the journal's trouble, the first time it cannot be written.
    // priorities: the waits the jobs are given, which say what priority
    // each job ran at.
    JournalledControls(JobControls &inner, Journal &journal, JobPriorities &priorities, QString frontEnd,
                       std::function<void(const QString &)> tell);

    // Runs a job's body (true when it ran to its end) and writes its line. A
    // serial error that ends it is journalled, then passed on.
    bool run(const Job &job, const std::function<bool()> &body);
    // From a verify's body: what it heard, whole or up to where it ended.
    void heard(const VerifyReport &report) { m_heard = report; }
    // From the front end, when a signal is what stops the running job: its
    // line says stopped, as the command line's does, not failed.
    void stoppedBySignal() { m_signalled = true; }

    void DisableSndBtn() override { m_inner.DisableSndBtn(); }
    void EnableSndBtn() override { m_inner.EnableSndBtn(); }
    void setGauge(int percent) override { m_inner.setGauge(percent); }
    void setGaugeVisible(bool visible) override { m_inner.setGaugeVisible(visible); }
    QString delayText() const override { return m_inner.delayText(); }
    void delayUsed(int ms) override;
    void soundSetChecked(const SoundSetReport &report) override;
    bool confirmSoundSetProblems(const SoundSetReport &report) override;
    void jobRefused(const QString &text) override;
    void soundSetRefused(const QString &text) override;
    void jobStopped(const QString &text) override;
    void slotsWithoutFile(const SlotSelection &left) override;
    void slotReached(const SoundSlot &slot) override;

private:
    void write(const Job &job, bool ranToEnd, const QString &error);

    JobControls &m_inner;
    Journal &m_journal;
    JobPriorities &m_priorities;
    QString m_frontEnd;
    const QString m_shift = JournalEntry::newShift();
    std::function<void(const QString &)> m_tell;

    // How the running job goes.
    std::optional<int> m_delay;
    std::optional<SoundSetReport> m_check;
    bool m_declined = false;
    QString m_refusal;
    QString m_stop;
    bool m_signalled = false;
    int m_slot = -1;
    QList<int> m_withoutFile;
    std::optional<VerifyReport> m_heard;
};
