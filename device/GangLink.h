#pragma once

#include "Link.h"
#include "Waits.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class ComPort;

// Several devices driven as one, for a workshop that loads a whole batch
// from one line-out: every paced byte goes to each port still in within the
// same pump of the timeline (one pacing wait, then the byte to every port),
// so the devices hear the same sound at the same moment as one device would.
//
// A port that gives no answer, or fails in mid-job (a write error, an
// unplugged adapter), is dropped with the slot the job was at; the others go
// on. The gang's connection ends only when the last port is gone, and only
// that last failure is raised to the job, as the one link would raise it.
class GangLink final : public Link
{
public:
    struct Port
    {
        QString name;
        bool answered = false; // the device said ReplyReady since the port was opened
        int answers = 0;       // ReplyReady batches, ever
        bool dropped = false;  // left out: no answer, or a failure
        int failedSlot = -1;   // the slot the job was at when it was dropped; -1 outside a job
        QString failure;       // why it was dropped, in the operator's words
        bool foreign = false;  // dropped for another device's data on its line
        int sent = 0;          // paced bytes it took
    };

    explicit GangLink(Waits &waits);
    ~GangLink() override;

    GangLink(const GangLink &) = delete;
    GangLink &operator=(const GangLink &) = delete;

    // One more port, opened under this name; the component must outlive
    // the gang.
    void addPort(ComPort &port, const QString &name);
    int size() const { return int(m_ports.size()); }
    const Port &port(int index) const;
    bool isPortOpen(int index) const;
    // Open, answered, not dropped and not left silent by solo(): the ports
    // a paced byte goes to.
    bool isIn(int index) const;
    // Only this port takes the paced bytes from now on, the others stay
    // connected and hear nothing (the gang's verify, one device after
    // another on one sound input); -1: every port again.
    void solo(int index);
    int soloPort() const { return m_solo; }
    // The same for a few ports at once (a gang heard at once, each device on
    // its own channel of the input); solo(-1) ends it too.
    void soloGroup(const QList<int> &indices);

    // The pacing wait, then the byte to every port that is in. Raises
    // EComPort only when the port that fails is the last one.
    void SendUART(quint8 byte) override;
    bool isOpen() const override;
    quint64 connection() const override { return m_connection; }

    // Every paced byte sent so far, however many ports took it.
    const QByteArray &sent() const { return m_sent; }
    // When the timeline wrote sent()'s byte at index.
    Waits::TimePoint sentAt(qsizetype index) const { return m_sentAt.at(index); }
    // The timeline's present moment, on the clock of sentAt().
    Waits::TimePoint now() const;
    // The slot the job is at: a port that fails from now on is reported
    // with it. -1 outside a job.
    void setSlot(int slot) { m_slot = slot; }
    int slot() const { return m_slot; }

    // The Connect button on one port: opened, CmdConnect at once. A port
    // that cannot be opened is dropped with the component's message.
    void connectPort(int index);
    // CmdConnect again, at once, on an open port; a failed write drops it.
    void pingPort(int index);
    // CmdDisconnect at once on an open port, which stays open: a device
    // that answered a knock is not left connected. A failed write drops it.
    void byePort(int index);
    // The ports that have not answered drop out, let go without a byte.
    void dropUnanswered(const QString &why);
    // The Disconnect button on every open port: CmdDisconnect at once,
    // then closed. A device already unplugged lost nothing: not reported.
    void disconnectAll();
    // The shut-down step: one pacing wait, CmdDisconnect to every open
    // port, each let go. Nothing is sent after it, whoever asks.
    void FormDestroy();
    bool isShutDown() const { return m_shutDown; }
    // Ready for another device: the port let go, its answers and its
    // failure forgotten.
    void resetPort(int index);

private:
    class Member;

    void drop(Member &member, const QString &why);
    void release(Member &member);
    void changeConnectionIfGone(bool wasOpen);

    Waits &m_waits;
    std::vector<std::unique_ptr<Member>> m_ports;
    QByteArray m_sent;
    QList<Waits::TimePoint> m_sentAt;
    quint64 m_connection = 0;
    int m_slot = -1;
    int m_solo = -1;
    QList<int> m_group;
    bool m_shutDown = false;
};
