/*
 * Hears the devices of a gang together on one multichannel input and leaves each one's result in
 * its DeviceHearing. The input is opened first, then each device is probed alone to find its
 * channel, and only then do the devices play in rounds. False is returned only before the probe,
 * while the caller can still hear the devices in turn; after it the answer is true, even when
 * stopped or when the input died. Lists go by different indexes: devices and wiring share one
 * position, found and cabled another, while hearings and the gang's ports go by gang number.
 */
#include "AtOnceHearing.h"

#include "AtOnceVerifyJob.h"
#include "Console.h"
#include "DeviceHearing.h"
#include "GangLink.h"
#include "ProgressView.h"
#include "PulseChannelInput.h"
#include "SoundSlot.h"
#include "StoppableWaits.h"
#include "TerminalControls.h"

#include <QStringList>

AtOnceHearing::AtOnceHearing(GangLink &gang, StoppableWaits &waits, Console &console, const QString &input)
    : m_gang(gang)
    , m_waits(waits)
    , m_console(console)
    , m_input(input)
{
}

bool AtOnceHearing::listen(const SoundSet &set, int delayMs, const SlotSelection &chosen,
                           std::vector<std::unique_ptr<DeviceHearing>> &hearings)
{
    // Gang numbers of the devices still taking part. With ports 0 and 2 in, position 1 here means
    // gang number 2, so look a position up before touching m_gang or hearings.
    QList<int> devices;
    for (int i = 0; i < m_gang.size(); ++i) {
        if (m_gang.isIn(i))
            devices << i;
    }
    PulseChannelInput input(m_input);
    QString whyNot;
    const std::unique_ptr<ChannelInput::Capture> capture = input.listen(whyNot);
    // Heard in turn, each device is refused with the input's own words.
    if (!capture)
        return false;
    const int channels = capture->channels();
    if (channels == 1) {
        m_console.tell(QStringLiteral("У входа один канал: устройства проверяются по очереди, одно за другим"));
        return false;
    }
    if (channels < devices.size())
        m_console.tell(QStringLiteral("Каналов у входа — %1, устройств — %2: устройства проверяются группами, "
                                      "не больше %1 сразу")
                           .arg(channels)
                           .arg(devices.size()));

    AtOnceVerifyJob job(m_gang, *capture, m_waits, set, delayMs);
    const int slot = job.wiringSlot();
    // No sound to find them by: the set's refusal comes with the verify in turn.
    if (slot < 0)
        return false;
    m_console.tell(QStringLiteral("Какое устройство на каком входе: каждое по очереди играет слот %1 «%2»")
                       .arg(slot)
                       .arg(slotAt(slot).caption()));
    const QList<QList<InputWiring::Level>> levels = job.probe(devices, slot);
    // True although nothing was heard: false would send the caller on to the verify in turn after
    // a stop.
    if (m_waits.stopped())
        return true;
    if (!capture->isAlive()) {
        for (const int i : devices)
            hearings[std::size_t(i)]->notHeard(QStringLiteral("Проверка прервана: звуковой вход перестал работать."), -1);
        return true;
    }

    const QList<InputWiring::Device> wiring = InputWiring::decide(levels);
    QList<InputWiring::Device> found;
    QList<int> cabled;
    for (qsizetype d = 0; d < devices.size(); ++d) {
        const int i = devices[d];
        // The size check guards the index below, should decide() give fewer entries than there are
        // devices.
        const QString &port = m_gang.port(i).name;
        // Gone while it played: dropped with its own message.
        if (d >= wiring.size() || m_gang.port(i).dropped)
            continue;
        const InputWiring::Device &device = wiring[d];
        if (device.channel < 0) {
            const QString why = QStringLiteral("не слышно ни на одном входе: нет кабеля, убавлена громкость или слот %1 пуст")
                                    .arg(slot);
            m_console.tell(port + QStringLiteral(": ") + why);
            hearings[std::size_t(i)]->notHeard(why, slot);
            continue;
        }
        // Channels count from 0 in the code and from 1 for the operator and DeviceHearing: channel
        // 0 is shown as input 1.
        QString line = QStringLiteral("%1 → вход %2").arg(port).arg(device.channel + 1);
        QStringList also;
        for (const int c : device.heardOn) {
            if (c != device.channel)
                also << QString::number(c + 1);
        }
        if (!also.isEmpty())
            line += QStringLiteral(" (слышно и на входе %1, проверяется на более громком)").arg(also.join(QStringLiteral(", ")));
        m_console.tell(line);
        hearings[std::size_t(i)]->setInputChannel(device.channel + 1);
        // The two lists must grow together: found[f] is the wiring of gang number cabled[f], and
        // the rounds below speak in f.
        found << device;
        cabled << i;
    }
    for (int c = 0; c < channels; ++c) {
        QStringList sharing;
        for (qsizetype f = 0; f < found.size(); ++f) {
            if (found[f].channel == c)
                sharing << m_gang.port(cabled[f]).name;
        }
        if (sharing.size() > 1)
            m_console.tell(QStringLiteral("На входе %1 несколько устройств (%2): они проверяются по очереди")
                               .arg(c + 1)
                               .arg(sharing.join(QStringLiteral(", "))));
    }

    for (const QList<int> &round : InputWiring::rounds(found)) {
        if (m_waits.stopped())
            break;
        QList<std::pair<int, int>> members;
        QStringList names;
        // Asked anew each round, as a device may be lost in an earlier one.
        for (const int f : round) {
            if (!m_gang.isPortOpen(cabled[f]) || m_gang.port(cabled[f]).dropped)
                continue;
            members << std::pair{cabled[f], found[f].channel};
            names << m_gang.port(cabled[f]).name;
        }
        if (members.isEmpty())
            continue;
        m_console.note(QStringLiteral("проверка: играют сразу %1").arg(names.join(QStringLiteral(", "))));
        // Taken before anything of this round is sent, as its starting point for heardAtOnce().
        // The port counts cover the whole gang, not just the members, so that they go by gang
        // number.
        const qsizetype sentBefore = m_gang.sent().size();
        QList<int> portsBefore;
        for (int i = 0; i < m_gang.size(); ++i)
            portsBefore << m_gang.port(i).sent;
        TerminalControls controls(m_console, m_gang, delayMs, true);
        ProgressView view(m_console, m_gang, ProgressView::Job::Verify, delayMs, chosen);
        controls.setView(&view);
        controls.jobStarting();
        const std::optional<QList<AtOnceVerifyJob::Heard>> heard = job.verify(members, controls, chosen);
        view.finish();
        // The results lie in the order of members. Without any, each member is still told, as
        // incomplete and with no report.
        for (qsizetype m = 0; m < members.size(); ++m) {
            DeviceHearing &hearing = *hearings[std::size_t(members[m].first)];
            if (!heard) {
                hearing.heardAtOnce(m_gang, controls, sentBefore, portsBefore, false, std::nullopt, {}, -1);
                continue;
            }
            const AtOnceVerifyJob::Heard &h = (*heard)[m];
            hearing.heardAtOnce(m_gang, controls, sentBefore, portsBefore, h.complete, h.report, h.lost, h.lostSlot);
        }
    }
    // A stop breaks out of the loop instead of returning, so this is reached then too.
    m_gang.solo(-1);
    return true;
}
