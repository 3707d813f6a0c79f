#include "DeviceHearing.h"

#include "Console.h"
#include "ExitCode.h"
#include "GangLink.h"
#include "ProgressView.h"
#include "SoundSet.h"
#include "SoundSlot.h"
#include "TerminalControls.h"
#include "VerifyJob.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

DeviceHearing::DeviceHearing(const QString &input)
    : m_input(input)
{
}

void DeviceHearing::listen(GangLink &gang, Waits &waits, const SoundSet &set, Console &console, int delayMs,
                           const SlotSelection &chosen)
{
    TerminalControls controls(console, gang, delayMs, true);
    ProgressView view(console, gang, ProgressView::Job::Verify, delayMs, chosen);
    controls.setView(&view);
    controls.jobStarting();
    VerifyJob job(gang, m_input, waits, controls, set);
    m_heard = job.verify(chosen);
    view.finish();
    m_refusal = controls.refusal();
    m_halt = controls.stopText();
}

int DeviceHearing::tell(Console &console, bool json) const
{
    if (!m_heard) {
        // Refused (no input: told already), or ended mid-way: the device went
        // (told with its port too) or the input died.
        if (!m_halt.isEmpty())
            console.tell(m_halt);
        return ExitCode::DeviceFailed;
    }
    int notOk = 0;
    for (const SoundSlot &slot : soundSlots()) {
        const SlotHearing &h = m_heard->slots[slot.Index];
        if (!h.played)
            continue;
        notOk += h.match.verdict == HeardVerdict::Ok ? 0 : 1;
        if (!json)
            console.result(
                QStringLiteral("слот %1 «%2»: %3").arg(slot.Index).arg(slot.caption(), m_heard->describe(slot.Index)));
    }
    console.tell(notOk == 0 ? QStringLiteral("проверка устройства: в каждом слоте свой звук")
                            : QStringLiteral("проверка устройства: слотов с замечаниями — %1").arg(notOk));
    return notOk == 0 ? ExitCode::Ok : ExitCode::VerifyMismatch;
}

QJsonValue DeviceHearing::verdictsJson() const
{
    if (!m_heard)
        return QJsonValue(QJsonValue::Null);
    QJsonArray heard;
    for (const SoundSlot &slot : soundSlots()) {
        const SlotHearing &h = m_heard->slots[slot.Index];
        if (!h.played)
            continue;
        heard.append(QJsonObject{
            {QStringLiteral("slot"), slot.Index},
            {QStringLiteral("verdict"), VerifyReport::verdictKey(h.match.verdict)},
            {QStringLiteral("best"), h.match.best < 0 || h.match.verdict == HeardVerdict::Empty
                                         ? QJsonValue(QJsonValue::Null)
                                         : QJsonValue(h.match.best)},
            {QStringLiteral("score"), std::round(h.match.score * 1000) / 1000},
            {QStringLiteral("own"), std::round(h.match.ownScore * 1000) / 1000},
            // How far apart the candidates were, and how well it was
            // heard: for a verdict that surprises.
            {QStringLiteral("runnerUp"), h.match.runnerUp < 0 ? QJsonValue(QJsonValue::Null)
                                                              : QJsonValue(h.match.runnerUp)},
            {QStringLiteral("runnerUpScore"), std::round(h.match.runnerUpScore * 1000) / 1000},
            {QStringLiteral("peakDb"), std::round(h.match.peakDb * 10) / 10},
            {QStringLiteral("floorDb"), std::round(h.match.floorDb * 10) / 10},
            {QStringLiteral("foundAtMs"), h.match.verdict == HeardVerdict::Empty
                                              ? QJsonValue(QJsonValue::Null)
                                              : QJsonValue(h.match.startMs - h.playedAtMs)},
        });
    }
    return heard;
}
