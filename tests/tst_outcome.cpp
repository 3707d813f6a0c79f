// What each port of a job comes to, one row per way a job can end for it,
// with the order that decides between two causes where both hold.
#include "PortOutcome.h"

#include <QTest>

// QTest keeps column values in QVariant, which needs these types known to the meta-type system.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(PortFacts)
Q_DECLARE_METATYPE(JobEnd)
Q_DECLARE_METATYPE(PortJob)

namespace {

const QString WriteError = QStringLiteral("Ошибка записи в порт.");
// Given as a fact and expected back unchanged, which shows that the longer gang wording is not
// swapped for a general one.
const QString SilentInGang =
    QStringLiteral("нет ответа — если устройство на месте, оно не отвечает: не кладите его к записанным");

// The helpers from here on each set one cause and leave the rest at its default, so a row that
// needs two causes has to combine them openly.
JobEnd stopped()
{
    JobEnd end;
    end.stopped = true;
    return end;
}

// Carries a slot of its own next to the reason, since the row using it passes a job whose slot is
// -1 and still expects slot 4.
JobEnd halted(int slot)
{
    JobEnd end;
    end.halted = QStringLiteral("звуковой выход пропал");
    end.haltedSlot = slot;
    return end;
}

JobEnd findingsRefused()
{
    JobEnd end;
    end.findingsRefused = true;
    return end;
}

JobEnd setRefused()
{
    JobEnd end;
    end.refusal = QStringLiteral("Папка /tmp/none не найдена");
    return end;
}

// A loss during the work: no outcome settled beforehand and no end of the port's own, so the
// result has to be built from the flag, the slot and the message.
PortFacts lostAt(int slot)
{
    return {std::nullopt, true, slot, WriteError, std::nullopt};
}

// An outcome settled without a loss at a slot, hence false and -1. The rows expect outcome and
// message to come back as they were given.
PortFacts before(GangRun::Outcome outcome, const QString &why)
{
    return {outcome, false, -1, why, std::nullopt};
}

// The facts' own message stays empty here, so the text a row expects can only have come from the
// PortEnd.
PortFacts ownEnd(GangRun::Outcome outcome, int slot, const QString &why)
{
    return {std::nullopt, false, -1, {}, JobEnd::PortEnd{outcome, slot, why}};
}

// The two differ only in the second flag, whether the job got to its end; -1 means no slot. Rows
// that need a slot, or no job, spell the PortJob out.
constexpr PortJob ranToEnd{true, true, -1};
constexpr PortJob cutShort{true, false, -1};

} // namespace

class TestOutcome : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void portOutcome_data();
    void portOutcome();
};

// Outcomes are stored as int, so the enum needs no meta-type of its own. When adding a row for two
// causes at once, set both in the facts, end and job: the expected columns are what pins down
// which one wins.
void TestOutcome::portOutcome_data()
{
    QTest::addColumn<PortFacts>("facts");
    QTest::addColumn<JobEnd>("end");
    QTest::addColumn<PortJob>("job");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("message");
    using O = GangRun::Outcome;

    // Success is the one outcome here without a message; the facts and the end are both at their
    // defaults.
    QTest::newRow("done") << PortFacts{} << JobEnd{} << ranToEnd << int(O::Done) << -1 << QString();
    QTest::newRow("failed at slot 12") << lostAt(12) << JobEnd{} << ranToEnd << int(O::Failed) << 12 << WriteError;
    // The port's own loss came first; the stop ended the others.
    QTest::newRow("failed at slot 12, then a stop") << lostAt(12) << stopped() << cutShort << int(O::Failed) << 12
                                                    << WriteError;
    // The slot is expected twice, as the number 7 and inside the sentence. The next row has no
    // slot, and there the words about it have to vanish from the text too.
    QTest::newRow("stopped by a signal at slot 7")
        << PortFacts{} << stopped() << PortJob{true, false, 7} << int(O::Stopped) << 7
        << QStringLiteral("остановлено по сигналу на слоте 7: устройству отправлена команда отключения");
    QTest::newRow("stopped by a signal before a slot")
        << PortFacts{} << stopped() << PortJob{false, false, -1} << int(O::Stopped) << -1
        << QStringLiteral("остановлено по сигналу: устройству отправлена команда отключения");
    QTest::newRow("no answer") << before(O::NoAnswer, QStringLiteral("устройство не ответило за 2 с")) << JobEnd{}
                               << ranToEnd << int(O::NoAnswer) << -1
                               << QStringLiteral("устройство не ответило за 2 с");
    // Taking no part, it was neither stopped nor done.
    QTest::newRow("no answer, the others stopped")
        << before(O::NoAnswer, QStringLiteral("устройство не ответило за 2 с")) << stopped()
        << PortJob{true, false, 3} << int(O::NoAnswer) << -1 << QStringLiteral("устройство не ответило за 2 с");
    // Silent while the rest of the gang answered: no answer, never left
    // out as if nobody were there.
    QTest::newRow("not in time for the gang")
        << before(O::NoAnswer, SilentInGang) << JobEnd{} << ranToEnd << int(O::NoAnswer) << -1 << SilentInGang;
    // Unlike a loss at a slot, this Failed comes with -1: the port failed before any slot was
    // reached.
    QTest::newRow("could not be opened")
        << before(O::Failed, QStringLiteral("Попытка открыть несуществующий COM-порт.")) << JobEnd{} << ranToEnd
        << int(O::Failed) << -1 << QStringLiteral("Попытка открыть несуществующий COM-порт.");
    // The job did not run to its end either, so this row also shows that a refusal is named before
    // the general "unfinished" wording.
    QTest::newRow("refused: the check's findings")
        << PortFacts{} << findingsRefused() << cutShort << int(O::Refused) << -1
        << QStringLiteral("не записано: проверка набора нашла неполадки (--yes — записать всё равно)");
    QTest::newRow("refused: the set") << PortFacts{} << setRefused() << cutShort << int(O::Refused) << -1
                                      << QStringLiteral("Папка /tmp/none не найдена");
    // A stop while the operator was asked: stopped, not refused.
    QTest::newRow("refused and stopped") << PortFacts{} << [] {
        // Starts from the refusal and adds the stop, so both causes really hold when the order
        // between them is tested.
        JobEnd end = findingsRefused();
        end.stopped = true;
        return end;
    }() << PortJob{true, false, -1} << int(O::Stopped) << -1
                                         << QStringLiteral("остановлено по сигналу: устройству отправлена команда "
                                                           "отключения");
    // No cause is given at all, yet the job fell short. That must come out as a failure with a
    // text, never as done.
    QTest::newRow("unfinished") << PortFacts{} << JobEnd{} << cutShort << int(O::Failed) << -1
                                << QStringLiteral("работа не доведена до конца");
    // The second flag says the end was reached, but the first says there was no job: the second
    // alone must not be enough for Done.
    QTest::newRow("no job at all") << PortFacts{} << JobEnd{} << PortJob{false, true, -1} << int(O::Failed) << -1
                                   << QStringLiteral("работа не доведена до конца");
    // The job ended by itself for every port (the sound output went), even
    // where it says it ran on.
    QTest::newRow("cut off for all at slot 4") << PortFacts{} << halted(4) << ranToEnd << int(O::Failed) << 4
                                               << QStringLiteral("звуковой выход пропал");
    QTest::newRow("a verify that heard a fault")
        << ownEnd(O::Refused, -1, QStringLiteral("звуковой вход молчит")) << JobEnd{} << ranToEnd << int(O::Refused)
        << -1 << QStringLiteral("звуковой вход молчит");
    // The job's slot is -1 here, so the 9 expected can only be the one in the port's own end. In
    // the row after it the job stands at 14, and 9 must still win.
    QTest::newRow("a verify cut off at slot 9")
        << ownEnd(O::Failed, 9, QStringLiteral("устройство пропало")) << JobEnd{} << ranToEnd << int(O::Failed) << 9
        << QStringLiteral("устройство пропало");
    // Its own end is known: the job's later stop does not overwrite it.
    QTest::newRow("a verify cut off, then a stop")
        << ownEnd(O::Failed, 9, QStringLiteral("устройство пропало")) << stopped() << PortJob{true, false, 14}
        << int(O::Failed) << 9 << QStringLiteral("устройство пропало");
}

// One call for each row, with no state kept between rows, so their order does not matter.
void TestOutcome::portOutcome()
{
    QFETCH(PortFacts, facts);
    QFETCH(JobEnd, end);
    QFETCH(PortJob, job);
    QFETCH(int, outcome);
    QFETCH(int, slot);
    QFETCH(QString, message);

    // The leading :: is needed: inside the class the plain name finds this test method, which
    // hides the free function.
    const JobEnd::PortEnd got = ::portOutcome(facts, end, job);
    QCOMPARE(int(got.outcome), outcome);
    QCOMPARE(got.slot, slot);
    QCOMPARE(got.message, message);
}

QTEST_GUILESS_MAIN(TestOutcome)
#include "tst_outcome.moc"
