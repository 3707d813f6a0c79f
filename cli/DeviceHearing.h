#pragma once

#include "GangRun.h"
#include "PulseInput.h"
#include "SlotSelection.h"
#include "VerifyReport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

class Console;
class GangLink;
class TerminalControls;
class SoundSet;
class Waits;

// The verify on the connected device, for verify and record --verify: the
// job with its own progress, then its verdicts for the operator and for
// --json. What was heard before a verify ended mid-way is kept.
class DeviceHearing final
{
public:
    explicit DeviceHearing(const QString &input);

    DeviceHearing(const DeviceHearing &) = delete;
    DeviceHearing &operator=(const DeviceHearing &) = delete;

    // Whether the input can be heard at all, asked before a job that ends
    // in a verify begins; the operator's text in whyNot when it cannot.
    bool inputReady(QString &whyNot);
    // Hears the chosen slots (every slot after any recording); true when
    // every one was heard.
    bool listen(GangLink &gang, Waits &waits, const SoundSet &set, Console &console, int delayMs,
                const SlotSelection &chosen = SlotSelection::all());
    // Where the one line a slot goes: stdout; stderr when stdout holds
    // only JSON lines; nowhere with --json, whose object has the verdicts.
    enum class SlotLines { Stdout, Stderr, None };
    // The verdicts, one line a slot, and their part of the exit code.
    // tellHalt: say why a verify ended mid-way here, where no port's line
    // says it. port: in a gang, the device's port before each line.
    int tell(Console &console, SlotLines lines, bool tellHalt, const QString &port = {}) const;

    // Heard with the others at once: the input's channel found to hear this
    // device (from 1; 0 for none found).
    void setInputChannel(int channel) { m_inputChannel = channel; }
    int inputChannel() const { return m_inputChannel; }
    // Heard on no channel of the input: it fails alone, before any slot.
    void notHeard(const QString &why, int slot);
    // What a round heard at once made of this device: report, what its
    // channel heard (every slot when complete); lost, why it ended mid-way
    // and where. The bytes are the gang's since sentBefore and portsBefore.
    void heardAtOnce(const GangLink &gang, const TerminalControls &controls, qsizetype sentBefore,
                     const QList<int> &portsBefore, bool complete, std::optional<VerifyReport> report,
                     const QString &lost, int lostSlot);

    bool ran() const { return m_ran; }
    bool complete() const { return m_complete; }
    // Why the verify did not start, when it refused by itself.
    const QString &refusal() const { return m_refusal; }
    bool refusedTheSoundSet() const { return m_setRefused; }
    // Why it ended mid-way (the input died, the device went), at which slot.
    const QString &halt() const { return m_halt; }
    int haltSlot() const { return m_haltSlot; }
    // The paced bytes the verify sent to the gang's port `index`.
    int sentTo(int index) const { return int(m_portSent.value(index)); }

    // Per slot heard its verdict, what it was made of and its bytes; null
    // when nothing was heard.
    QJsonValue verdictsJson() const;
    // How much louder the device played back than the set, and the one line
    // of advice when far quieter or overloaded; null for none.
    QJsonValue levelChangeJson() const;
    QJsonValue levelAdviceJson() const;
    // The verify on its own: how it went, its bytes and its verdicts.
    QJsonObject json(bool stopped) const;
    // For the journal: how it went and its verdicts in counts; empty when
    // no verify ran.
    QJsonObject journalJson(bool stopped) const;
    // The source listened to as the sound server names it; the one asked
    // for when none was heard; null for the default then.
    QJsonValue inputJson() const;

private:
    GangRun::Outcome outcome(bool stopped) const;
    // The bytes the hearing sent, in all and per slot and port, for the result.
    void keepWhatWasSent(const GangLink &gang, const TerminalControls &controls, qsizetype sentBefore,
                         const QList<int> &portsBefore);

    PulseInput m_input;
    QString m_source;
    bool m_ran = false;
    bool m_complete = false;
    // Every slot's verdict, or those heard before the verify ended mid-way.
    std::optional<VerifyReport> m_heard;
    QString m_refusal;
    bool m_setRefused = false;
    QString m_halt;
    int m_haltSlot = -1;
    QByteArray m_sent;
    QList<std::pair<int, QByteArray>> m_slotBytes;
    QList<int> m_portSent;
    int m_inputChannel = 0;
};
