/*
 * Drives several serial links as one by writing each paced byte, inside a single Waits::send
 * callback, to every port that is in. Each Member is the view of its own DeviceLink, so an answer
 * or a foreign line arrives as a view call that changes the member's status, and isIn() reads that
 * status to choose the ports. A failed write goes to drop(), which notes the reason and closes the
 * port. A port takes paced bytes only after connectPort() and an answer.
 */
#include "GangLink.h"

#include "ComPort.h"
#include "Commands.h"
#include "DeviceLink.h"
#include "EComPort.h"
#include "LinkView.h"
#include "Waits.h"

#include <optional>

// One port of the gang: its component, its own link, and what the gang
// knows of it. The link's views are how it hears its device's answer.
class GangLink::Member final : public LinkView
{
public:
    Member(GangLink &gang, ComPort &component, Waits &waits, const QString &name)
        : gang(gang)
        , port(component)
        , link(component, waits, *this)
    {
        status.name = name;
    }

    void applyConnectedView() override
    {
        // connectPort() clears answered but not answers, so a growing count tells a fresh answer
        // from an old one.
        status.answered = true;
        ++status.answers;
    }
    void applyDisconnectedView() override {}
    void foreignDataOnLine(const QString &text) override
    {
        status.foreign = true;
        gang.drop(*this, text);
        // The link has already let go of the port, so whether the gang was open before can't be
        // asked any more; true assumes it was.
        gang.changeConnectionIfGone(true);
    }

    GangLink &gang;
    ComPort &port;
    Port status;
    DeviceLink link;
};

GangLink::GangLink(Waits &waits)
    : m_waits(waits)
{
}

// Defined here because unique_ptr needs the complete Member to delete it.
GangLink::~GangLink() = default;

void GangLink::addPort(ComPort &port, const QString &name)
{
    // Held by pointer so that a Member keeps its address when the vector grows: its link refers to
    // it as the view.
    m_ports.push_back(std::make_unique<Member>(*this, port, m_waits, name));
}

const GangLink::Port &GangLink::port(int index) const
{
    // A negative index turns into a huge size_t, so at() throws for it as for one past the end.
    return m_ports.at(std::size_t(index))->status;
}

bool GangLink::isPortOpen(int index) const
{
    return m_ports.at(std::size_t(index))->port.connected();
}

bool GangLink::isIn(int index) const
{
    const Member &member = *m_ports.at(std::size_t(index));
    // An empty group restricts nothing: soloGroup({}) lets in every answered port, while {0, 2}
    // silences port 1.
    return !m_shutDown && !member.status.dropped && member.status.answered && member.link.isOpen()
        && (m_solo < 0 || m_solo == index) && (m_group.isEmpty() || m_group.contains(index));
}

void GangLink::solo(int index)
{
    // Repeating the current choice leaves the counter alone, so a running job goes on. With a
    // group set, solo(-1) must pass, though m_solo is -1 already.
    if (index == m_solo && m_group.isEmpty())
        return;
    m_solo = index;
    m_group.clear();
    ++m_connection;
}

void GangLink::soloGroup(const QList<int> &indices)
{
    m_solo = -1;
    m_group = indices;
    ++m_connection;
}

Waits::TimePoint GangLink::now() const
{
    // A wait of no length begun now ends now.
    return m_waits.timeAfter({});
}

void GangLink::SendUART(quint8 byte)
{
    if (!isOpen())
        return;
    std::optional<EComPort> lastFailure;
    bool taken = false;
    Waits::TimePoint writtenAt;
    // One pacing wait, then the byte to every port in the same step.
    m_waits.send(PacingMs, [&] {
        // Read once before the first write, so all ports share one moment for this byte.
        writtenAt = now();
        for (int i = 0; i < size(); ++i) {
            // Asked after the wait, so a port that left meanwhile is skipped.
            if (!isIn(i))
                continue;
            Member &member = *m_ports[std::size_t(i)];
            try {
                member.link.sendNow(byte);
                ++member.status.sent;
                taken = true;
            } catch (const EComPort &error) {
                // Dropped before isOpen() is asked, or the failed port could still count. With
                // ports 0 and 1 in, a failure of 0 raises nothing; if 1 then fails too, its error
                // is kept and thrown after the wait.
                drop(member, error.message());
                if (!isOpen())
                    lastFailure = error;
            }
        }
    });
    if (taken) {
        // Both grow together, once per byte, so one index fits sent() and sentAt().
        m_sent += static_cast<char>(byte);
        m_sentAt << writtenAt;
    }
    if (lastFailure) {
        ++m_connection;
        throw *lastFailure;
    }
}

bool GangLink::isOpen() const
{
    for (int i = 0; i < size(); ++i) {
        if (isIn(i))
            return true;
    }
    return false;
}

void GangLink::connectPort(int index)
{
    if (m_shutDown)
        return;
    Member &member = *m_ports.at(std::size_t(index));
    // Only answered is cleared: a port dropped earlier stays out, even if it answers, until
    // resetPort().
    member.status.answered = false;
    ++m_connection;
    try {
        member.link.BtnConnectClick(member.status.name);
    } catch (const EComPort &error) {
        drop(member, error.message());
    }
}

void GangLink::pingPort(int index)
{
    Member &member = *m_ports.at(std::size_t(index));
    if (m_shutDown || !member.port.connected())
        return;
    // Taken before the write, since drop() can change the result.
    const bool wasOpen = isOpen();
    try {
        member.link.sendNow(CmdConnect);
    } catch (const EComPort &error) {
        drop(member, error.message());
        changeConnectionIfGone(wasOpen);
    }
}

void GangLink::byePort(int index)
{
    Member &member = *m_ports.at(std::size_t(index));
    if (m_shutDown || !member.port.connected())
        return;
    const bool wasOpen = isOpen();
    try {
        member.link.sendNow(CmdDisconnect);
    } catch (const EComPort &error) {
        drop(member, error.message());
        changeConnectionIfGone(wasOpen);
    }
}

void GangLink::dropUnanswered(const QString &why)
{
    for (auto &member : m_ports) {
        // The counter needs no change: an unanswered port was never in, so isOpen() stays as it
        // was.
        if (!member->status.dropped && !member->status.answered)
            drop(*member, why);
    }
}

void GangLink::disconnectAll()
{
    if (m_shutDown)
        return;
    bool anyOpen = false;
    for (auto &member : m_ports) {
        member->status.answered = false;
        if (!member->port.connected())
            continue;
        anyOpen = true;
        try {
            member->link.btnDisConnectClick();
        } catch (const EComPort &) {
            // Unplugged after its last byte: the recording is whole, and
            // the link has let go of the port all the same.
        }
    }
    if (anyOpen)
        ++m_connection;
}

void GangLink::FormDestroy()
{
    if (m_shutDown)
        return;
    bool anyOpen = false;
    for (const auto &member : m_ports)
        anyOpen = anyOpen || member->port.connected();
    if (anyOpen) {
        // Written through each link, not SendUART(), so open ports that are unanswered or silenced
        // by solo() get the byte too.
        m_waits.send(PacingMs, [&] {
            for (auto &member : m_ports) {
                if (!member->port.connected())
                    continue;
                try {
                    member->link.sendNow(CmdDisconnect);
                    release(*member);
                } catch (const EComPort &error) {
                    // Gone already, unseen until now: it failed where the
                    // job was, and no stop reached it. The others still get
                    // theirs.
                    drop(*member, error.message());
                }
            }
        });
    }
    m_shutDown = true;
    ++m_connection;
}

void GangLink::resetPort(int index)
{
    Member &member = *m_ports.at(std::size_t(index));
    release(member);
    Port fresh;
    fresh.name = member.status.name;
    // Carried over because it counts for good; sent restarts at 0.
    fresh.answers = member.status.answers;
    member.status = fresh;
    ++m_connection;
}

void GangLink::drop(Member &member, const QString &why)
{
    // Set before closing, so the port is out even if close() fails.
    member.status.dropped = true;
    member.status.failedSlot = m_slot;
    member.status.failure = why;
    release(member);
}

void GangLink::release(Member &member)
{
    try {
        member.port.close();
    } catch (const EComPort &) {
        // Out of the gang either way; the component lets go of a dead line
        // when it is next opened or destroyed.
    }
}

void GangLink::changeConnectionIfGone(bool wasOpen)
{
    if (wasOpen && !isOpen())
        ++m_connection;
}
