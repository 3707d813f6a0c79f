#pragma once

#include "JobControls.h"
#include "SlotSelection.h"
#include "SoundSetReport.h"
#include "Waits.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

class Console;
class GangLink;
class ProgressView;

// The job's front end on a terminal: no controls to lock, the gauge and the
// slots on the progress view, the extra delay from the command line, the
// check's findings answered by --yes, and a record of how the job went.
class TerminalControls final : public JobControls
{
public:
    struct SlotStart
    {
        int slot;
        qsizetype firstByte;             // where its bytes begin in the gang's sent()
        Waits::TimePoint reachedAt;      // when the job came to it
    };
    // A slot as it went out: its bytes, and when its slot byte was written
    // (the moment the device starts recording or playing it; for a slot
    // with none its first byte, or the moment it was reached when nothing
    // went out).
    struct SentSlot
    {
        int slot;
        std::chrono::microseconds since; // after the job's start
        QByteArray sent;
    };

    TerminalControls(Console &console, GangLink &gang, int extraDelayMs, bool goOnDespiteFindings);

    TerminalControls(const TerminalControls &) = delete;
    TerminalControls &operator=(const TerminalControls &) = delete;

    // The view the gauge and the slots go to; none for jobs without one.
    void setView(ProgressView *view) { m_view = view; }
    // Findings already shown (an earlier device of a --repeat run) are not
    // shown again.
    void setFindingsShown(bool shown) { m_findingsShown = shown; }
    // The moment the job starts, the origin of every SlotStart.
    void jobStarting();

    void DisableSndBtn() override {}
    void EnableSndBtn() override {}
    void setGauge(int percent) override;
    void setGaugeVisible(bool visible) override { static_cast<void>(visible); }
    QString delayText() const override { return QString::number(m_delay); }
    void delayUsed(int ms) override { m_delay = ms; }
    void soundSetChecked(const SoundSetReport &report) override;
    bool confirmSoundSetProblems(const SoundSetReport &report) override;
    void jobRefused(const QString &text) override;
    void soundSetRefused(const QString &text) override;
    void jobStopped(const QString &text) override { m_stopText = text; }
    void slotsWithoutFile(const SlotSelection &left) override;
    // The chosen slots a recording left out, the set having no file for them.
    const SlotSelection &withoutFile() const { return m_withoutFile; }
    void slotReached(const SoundSlot &slot) override;

    const QList<SlotStart> &slots() const { return m_slots; }
    // Every slot reached, with the bytes the gang sent up to the next one;
    // the last one's end at `until` in the gang's sent() (-1: all sent).
    QList<SentSlot> sentSlots(qsizetype until = -1) const;
    // The check's report once it has run, findings or none.
    const std::optional<SoundSetReport> &report() const { return m_report; }
    bool findingsRefused() const { return m_findingsRefused; }
    // Why the job did not start, when it refused by itself.
    const QString &refusal() const { return m_refusal; }
    // The refusal was the set's: its folder is not there, or holds none of
    // its files.
    bool refusedTheSoundSet() const { return m_setRefused; }
    const QString &stopText() const { return m_stopText; }

private:
    void showFindings(const SoundSetReport &report);

    Console &m_console;
    GangLink &m_gang;
    ProgressView *m_view = nullptr;
    int m_delay;
    bool m_goOn;
    bool m_findingsShown = false;
    Waits::TimePoint m_start;
    QList<SlotStart> m_slots;
    std::optional<SoundSetReport> m_report;
    bool m_findingsRefused = false;
    QString m_refusal;
    bool m_setRefused = false;
    QString m_stopText;
    SlotSelection m_withoutFile = SlotSelection::of({});
};
