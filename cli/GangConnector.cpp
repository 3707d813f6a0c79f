#include "GangConnector.h"

#include "CliTexts.h"
#include "Console.h"
#include "GangLink.h"
#include "PortIdentity.h"
#include "TerminationSignals.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// How often a waiting workshop knocks: CmdConnect on every port this often.
constexpr auto KnockInterval = 500ms;
// How often an idle wait looks whether what it waits for has come.
constexpr auto LookInterval = 10ms;

} // namespace

GangConnector::GangConnector(GangLink &gang, Console &console, const TerminationSignals &stop,
                             std::chrono::milliseconds answerTimeout)
    : m_gang(gang)
    , m_console(console)
    , m_stop(stop)
    , m_answerTimeout(answerTimeout)
{
}

// An index past the end gives none, and so does a negative one, since the cast makes it huge. The
// same holds for any index before the first clearBeforeJob().
const std::optional<GangRun::Outcome> &GangConnector::beforeJob(int index) const
{
    static const std::optional<GangRun::Outcome> none;
    return std::size_t(index) < m_beforeJob.size() ? m_beforeJob[std::size_t(index)] : none;
}

void GangConnector::clearBeforeJob()
{
    // Sizes the list to the gang as well as emptying it: connectAll() and waitForDevices() index
    // it unchecked afterwards.
    m_beforeJob.assign(std::size_t(m_gang.size()), std::nullopt);
}

bool GangConnector::connectAll()
{
    clearBeforeJob();
    for (int i = 0; i < m_gang.size(); ++i) {
        m_gang.connectPort(i);
        if (m_gang.port(i).dropped) {
            m_beforeJob[std::size_t(i)] = GangRun::Outcome::Failed;
            tellLost(i);
        }
    }
    // A dropped port counts as settled, so one dead line does not hold up the others for the whole
    // timeout. idle() returns true on the timeout too; the silent ports are sorted out below.
    const bool waited = idle(m_answerTimeout, [this] {
        for (int i = 0; i < m_gang.size(); ++i) {
            if (!m_gang.port(i).answered && !m_gang.port(i).dropped)
                return false;
        }
        return true;
    });
    if (!waited) {
        m_gang.FormDestroy();
        m_stopped = true;
        return false;
    }
    // Dropped while the answers were awaited: another device's data on the
    // line, or the line gone. A failure, not a silence.
    for (int i = 0; i < m_gang.size(); ++i) {
        if (m_gang.port(i).dropped && !m_beforeJob[std::size_t(i)]) {
            m_beforeJob[std::size_t(i)] = GangRun::Outcome::Failed;
            tellLost(i);
        }
    }
    // Has to follow the loop above: from here on the silent ports are dropped too, and only an
    // outcome already entered tells a failed line from NoAnswer.
    m_gang.dropUnanswered(CliTexts::noAnswer(m_answerTimeout));
    for (int i = 0; i < m_gang.size(); ++i) {
        if (m_gang.port(i).dropped && !m_beforeJob[std::size_t(i)]) {
            m_beforeJob[std::size_t(i)] = GangRun::Outcome::NoAnswer;
            tellLost(i);
        }
    }
    return m_gang.isOpen();
}

void GangConnector::tellLost(int index)
{
    if (m_gang.size() > 1)
        m_console.tell(QStringLiteral("%1: %2").arg(m_gang.port(index).name, m_gang.port(index).failure));
}

bool GangConnector::waitForDevices(std::chrono::milliseconds grace)
{
    // A port whose line carries another device's data is knocked on again
    // like any other (the right device may yet be plugged in), and said
    // once.
    std::vector<bool> toldForeign(std::size_t(m_gang.size()), false);
    const auto tellForeign = [&] {
        for (int i = 0; i < m_gang.size(); ++i) {
            if (m_gang.port(i).foreign && !toldForeign[std::size_t(i)]) {
                toldForeign[std::size_t(i)] = true;
                m_console.tell(QStringLiteral("%1: %2").arg(m_gang.port(i).name, m_gang.port(i).failure));
            }
        }
    };
    using Clock = std::chrono::steady_clock;
    clearBeforeJob();
    for (int i = 0; i < m_gang.size(); ++i)
        m_gang.resetPort(i);
    const auto waitingFor = [this] {
        QStringList names;
        for (int i = 0; i < m_gang.size(); ++i) {
            if (!m_gang.port(i).answered)
                names << m_gang.port(i).name;
        }
        return names;
    };
    std::optional<Clock::time_point> firstAnswer;
    const auto ready = [&] {
        const QStringList waiting = waitingFor();
        if (waiting.isEmpty())
            return true;
        if (!firstAnswer && waiting.size() < m_gang.size()) {
            firstAnswer = Clock::now();
            QStringList answered;
            for (int i = 0; i < m_gang.size(); ++i) {
                if (m_gang.port(i).answered)
                    answered << m_gang.port(i).name;
            }
            m_console.note(QStringLiteral("ответило: %1; остальных жду до %2 с: %3")
                               .arg(answered.join(QStringLiteral(", ")), CliTexts::seconds(grace),
                                    waiting.join(QStringLiteral(", "))));
        }
        return firstAnswer && Clock::now() - *firstAnswer >= grace;
    };
    for (;;) {
        tellForeign();
        for (int i = 0; i < m_gang.size(); ++i) {
            if (m_gang.port(i).answered)
                continue;
            if (m_gang.isPortOpen(i)) {
                m_gang.pingPort(i);
            } else {
                m_gang.resetPort(i);
                m_gang.connectPort(i);
            }
        }
        if (!idle(KnockInterval, ready))
            return false;
        tellForeign();
        if (ready())
            break;
    }
    const QStringList missing = waitingFor();
    if (missing.isEmpty())
        return true;
    for (int i = 0; i < m_gang.size(); ++i) {
        if (m_gang.port(i).answered)
            continue;
        m_beforeJob[std::size_t(i)] = m_gang.port(i).foreign ? GangRun::Outcome::Failed : GangRun::Outcome::NoAnswer;
        // One that could not even be opened is told the same way: from
        // here it is one more socket that gave no answer.
        if (!m_gang.port(i).foreign)
            m_gang.resetPort(i);
    }
    m_gang.dropUnanswered(CliTexts::silentInGang());
    m_console.tell(QStringLiteral("%1: %2 — записываю остальные")
                       .arg(CliTexts::notAnsweredInGrace(grace), missing.join(QStringLiteral(", "))));
    return true;
}

bool GangConnector::waitForRemoval()
{
    using Clock = std::chrono::steady_clock;
    const std::size_t count = std::size_t(m_gang.size());
    m_goesWithDevice.resize(count, false);
    std::vector<bool> gone(count, false);
    std::vector<int> seen(count);
    std::vector<Clock::time_point> lastAnswer(count, Clock::now());
    const auto failedMidJob = [this](int index) { return m_gang.port(index).dropped && !beforeJob(index); };
    // A gang's port that failed mid-job while the job went on with others:
    // what answers there now may be a device plugged in meanwhile, and is
    // the first of the next gang, not one to wait for.
    bool othersAwaited = false;
    for (int i = 0; i < m_gang.size(); ++i)
        othersAwaited = othersAwaited || (!failedMidJob(i) && beforeJob(i) != GangRun::Outcome::NoAnswer);
    QStringList nextFirst;
    for (std::size_t i = 0; i < count; ++i) {
        const int index = int(i);
        // A port left out of the job has nothing to take away; a device
        // plugged into it meanwhile is the next one.
        if (beforeJob(index) == GangRun::Outcome::NoAnswer)
            gone[i] = true;
        if (failedMidJob(index)) {
            learnWhetherGone(index);
            if (count > 1 && othersAwaited) {
                gone[i] = true;
                nextFirst << m_gang.port(index).name;
            }
        }
        // A port dropped in mid-job is looked at afresh: its device may
        // still be there.
        if (m_gang.port(index).dropped)
            m_gang.resetPort(index);
        seen[i] = m_gang.port(index).answers;
    }
    if (count > 1) {
        QStringList awaited;
        for (std::size_t i = 0; i < count; ++i) {
            if (!gone[i])
                awaited << m_gang.port(int(i)).name;
        }
        if (!awaited.isEmpty())
            m_console.note(QStringLiteral("жду, пока отключат: %1").arg(awaited.join(QStringLiteral(", "))));
        for (const QString &name : std::as_const(nextFirst))
            m_console.note(QStringLiteral("%1: устройство, подключённое сюда, будет первым в следующей записи").arg(name));
    }
    const auto allGone = [&] { return std::all_of(gone.begin(), gone.end(), [](bool g) { return g; }); };
    // An adapter that goes with its device needs no knock: its port's
    // going is the device's.
    const auto lookAtVanishing = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            if (!gone[i] && m_goesWithDevice[i] && !portExists(int(i)))
                gone[i] = true;
        }
    };
    for (;;) {
        lookAtVanishing();
        for (std::size_t i = 0; i < count; ++i) {
            if (gone[i] || m_goesWithDevice[i])
                continue;
            const int index = int(i);
            if (m_gang.isPortOpen(index))
                m_gang.pingPort(index);
            else
                m_gang.connectPort(index);
            // The port went away, or cannot be opened: the device with it.
            if (m_gang.port(index).dropped) {
                gone[i] = true;
                learnWhetherGone(index);
                m_gang.resetPort(index);
            }
        }
        if (allGone())
            return true;
        const Clock::time_point knocked = Clock::now();
        while (Clock::now() - knocked < KnockInterval) {
            if (!idle(LookInterval))
                return false;
            // Every answered knock is followed by the goodbye at once, so a
            // device taken away now leaves disconnected.
            for (std::size_t i = 0; i < count; ++i) {
                if (gone[i] || m_gang.port(int(i)).answers == seen[i])
                    continue;
                seen[i] = m_gang.port(int(i)).answers;
                lastAnswer[i] = Clock::now();
                m_gang.byePort(int(i));
                // Gone as the goodbye went: whatever is plugged there next
                // is the next device, not one to knock on here.
                if (m_gang.port(int(i)).dropped) {
                    gone[i] = true;
                    learnWhetherGone(int(i));
                    m_gang.resetPort(int(i));
                }
            }
            lookAtVanishing();
            if (allGone())
                return true;
        }
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            if (gone[i] || m_goesWithDevice[i])
                continue;
            if (now - lastAnswer[i] >= m_answerTimeout) {
                gone[i] = true;
                learnWhetherGone(int(i));
                m_gang.resetPort(int(i));
            }
        }
        if (allGone())
            return true;
    }
}

bool GangConnector::portExists(int index) const
{
    return QFileInfo::exists(PortIdentity::systemLocation(m_gang.port(index).name));
}

void GangConnector::learnWhetherGone(int index)
{
    if (!portExists(index))
        m_goesWithDevice[std::size_t(index)] = true;
}

// A stop outranks done, before the loop and after it. A condition that already holds returns true
// without running any events, and true does not tell a met condition from a timeout.
bool GangConnector::idle(std::chrono::milliseconds length, const std::function<bool()> &done)
{
    if (m_stop.requested())
        return false;
    if (done && done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QTimer look;
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done && done())
            loop.quit();
    });
    QObject::connect(&m_stop, &TerminationSignals::arrived, &loop, &QEventLoop::quit);
    deadline.start(length);
    if (done)
        look.start(LookInterval);
    loop.exec();
    return !m_stop.requested();
}
