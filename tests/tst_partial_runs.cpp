// Recording a chosen few slots again through the built soundsetup-cli: its
// --slots in the help and refused, and recorded into the device emulator
// and heard back.

#include "CliProcess.h"
#include "EmulatorProcess.h"
#include "PrivateSink.h"
#include "SoundSetDir.h"
#include "SoundSlot.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reads either a plain array of numbers or, with a key, that field of each object. An entry that
// is not a whole number becomes -1, so it shows up in the comparison instead of vanishing; a value
// that is no array gives an empty list.
QList<int> slotsOf(const QJsonValue &array, const char *key = nullptr)
{
    QList<int> slots;
    for (const QJsonValue &v : array.toArray())
        slots << (key ? v.toObject().value(QLatin1String(key)).toInt(-1) : v.toInt(-1));
    return slots;
}

} // namespace

// Each test starts the built program as a separate process and judges it by its exit code, output
// and JSON. Only the last one needs the emulator and a sound server; the help and the refusals run
// without them.
class TstPartialRuns final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void commandLineHelp_data();
    void commandLineHelp();
    void commandLineRefuses_data();
    void commandLineRefuses();
    void commandLineRecordsTheChosenSlots();

private:
    PrivateSink m_sink;
    SoundSetDir m_demo;
    // Handed to every run as its configuration folder, so all runs in this class share one
    // temporary folder.
    QTemporaryDir m_config;
};

void TstPartialRuns::initTestCase()
{
    // Everything played goes into, and is heard from, a sink of the test's
    // own, so the tests that listen to the default sink may run beside it.
    if (!m_sink.name().isEmpty()) {
        // Child processes inherit the environment as it is when they start, so this has to come
        // before any of them. A sink's monitor is the source that carries what is played into it.
        // Without a sink of its own the test leaves both variables alone.
        qputenv("PULSE_SINK", m_sink.name().toUtf8());
        qputenv("PULSE_SOURCE", (m_sink.name() + QStringLiteral(".monitor")).toUtf8());
    }
    QVERIFY2(m_demo.isValid(), qPrintable(m_demo.error()));
    QVERIFY(m_config.isValid());
}

void TstPartialRuns::commandLineHelp_data()
{
    QTest::addColumn<QString>("subcommand");
    QTest::newRow("record") << "record";
    QTest::newRow("verify") << "verify";
}

void TstPartialRuns::commandLineHelp()
{
    QFETCH(QString, subcommand);

    const CliProcess run =
        CliProcess::run(QStringLiteral(SOUNDSETUP_CLI_PATH), {subcommand, QStringLiteral("--help")}, m_config.path());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(QStringLiteral("--slots")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("3-5,9")), qPrintable(run.out));
}

void TstPartialRuns::commandLineRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");

    const auto withSlots = [](const char *subcommand, const char *slots) {
        return QStringList{QString::fromLatin1(subcommand), QStringLiteral("--port"), QStringLiteral("A"),
                           QStringLiteral("--slots"), QString::fromUtf8(slots)};
    };
    QTest::newRow("record, a slot past the last") << withSlots("record", "3,26") << "--slots: нет слота «26»: номер слота от 1 до 25";
    QTest::newRow("record, backwards") << withSlots("record", "9-3")
                                       << "--slots: диапазон «9-3» идёт назад: пишите от меньшего номера к большему";
    QTest::newRow("verify, the reserve slot") << withSlots("verify", "0-2") << "--slots: нет слота «0»: номер слота от 1 до 25";
    QTest::newRow("verify, a slot twice") << withSlots("verify", "4,4") << "--slots: слот 4 указан дважды";
    // Repeated --slots options add up to one choice, so a slot named in both is a duplicate, just
    // as it is within one list.
    QTest::newRow("twice, a slot in both") << (withSlots("record", "3,4") << QStringLiteral("--slots") << QStringLiteral("4"))
                                           << "--slots: слот 4 указан дважды";
    QTest::newRow("an empty list") << withSlots("record", "") << "--slots: пустой элемент в списке слотов «»";
    // These two subcommands do not know the option at all, so the complaint is about the parameter
    // and not about its value.
    QTest::newRow("erase takes none") << withSlots("erase", "3") << "неизвестный параметр --slots";
    QTest::newRow("nor does play") << (withSlots("play", "3") << QStringLiteral("3")) << "неизвестный параметр --slots";
}

void TstPartialRuns::commandLineRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);

    const CliProcess run = CliProcess::run(QStringLiteral(SOUNDSETUP_CLI_PATH), arguments, m_config.path());
    QCOMPARE(run.exitCode, 2);
    // Only the first line of the error output is compared, so further text may follow it. Standard
    // output must stay empty.
    QCOMPARE(run.err.split(QLatin1Char('\n')).value(0), QStringLiteral("soundsetup-cli: ") + said);
    QVERIFY(run.out.isEmpty());
}

void TstPartialRuns::commandLineRecordsTheChosenSlots()
{
    EmulatorProcess emulator;
    // Hearing and the dump are switched on before the start; the test later waits for the one and
    // reads the slots' peaks from the report.
    emulator.enableEars();
    emulator.enableDump();
    QVERIFY2(emulator.start(), qPrintable(emulator.errorString()));
    if (!emulator.waitForHearing())
        QSKIP("no sound server; scripts/test starts one");
    const QString program = QStringLiteral(SOUNDSETUP_CLI_PATH);
    const QStringList common{QStringLiteral("--port"), emulator.portName(), QStringLiteral("--sounds"), m_demo.path(),
                             QStringLiteral("--json")};

    // A first recording of two slots, then three others, heard back whole.
    const CliProcess first = CliProcess::run(program, QStringList{QStringLiteral("record"), QStringLiteral("--slots"),
                                                                  QStringLiteral("5,6")} + common,
                                             m_config.path());
    // Taken between the two runs: the log's size now is the index of the first byte the second run
    // will send.
    const qsizetype bytesOfFirst = emulator.log().size();
    const CliProcess second = CliProcess::run(
        program, QStringList{QStringLiteral("record"), QStringLiteral("--slots"), QStringLiteral("9,3-4"),
                             QStringLiteral("--verify")} + common,
        m_config.path());
    QCOMPARE(emulator.stop(), 0);
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));

    // The first: only its slots, and the advice to hear the whole device.
    const QJsonObject firstJson = first.json();
    QCOMPARE(slotsOf(firstJson.value(QStringLiteral("chosenSlots"))), (QList<int>{5, 6}));
    QCOMPARE(slotsOf(firstJson.value(QStringLiteral("slots")), "slot"), (QList<int>{5, 6}));
    // Three bytes per slot with the slot's number last, and nothing sent for any other slot.
    QCOMPARE(slotsOf(firstJson.value(QStringLiteral("sent"))), (QList<int>{0x71, 0x73, 5, 0x71, 0x73, 6}));
    QVERIFY2(first.err.contains(QStringLiteral(": записаны слоты 5, 6")), qPrintable(first.err));
    QVERIFY2(first.err.contains(QStringLiteral("проверьте всё устройство")), qPrintable(first.err));

    // The second: its three slots recorded, then every slot heard, and the
    // slots never recorded are found empty.
    const QJsonObject secondJson = second.json();
    QCOMPARE(slotsOf(secondJson.value(QStringLiteral("chosenSlots"))), (QList<int>{3, 4, 9}));
    QCOMPARE(slotsOf(secondJson.value(QStringLiteral("slots")), "slot"), (QList<int>{3, 4, 9}));
    const QJsonArray heard = secondJson.value(QStringLiteral("verify")).toObject().value(QStringLiteral("slots")).toArray();
    QCOMPARE(heard.size(), SlotCount - 1);
    for (const QJsonValue &v : heard) {
        const int slot = v.toObject().value(QStringLiteral("slot")).toInt();
        const QString verdict = v.toObject().value(QStringLiteral("verdict")).toString();
        // The slots of both runs count, because the second run must leave 5 and 6 as the first
        // recorded them.
        const bool recorded = slot == 3 || slot == 4 || slot == 5 || slot == 6 || slot == 9;
        QVERIFY2(verdict == (recorded ? QLatin1String("ok") : QLatin1String("empty")),
                 qPrintable(QStringLiteral("slot %1: %2").arg(slot).arg(verdict)));
    }
    // The slots still empty are 1 to 25 without 3, 4, 5, 6 and 9, written as the selection writes
    // itself: pairs with a comma, the long run as a range.
    QVERIFY2(second.err.contains(QStringLiteral("record --slots 1,2,7,8,10-25 --verify")), qPrintable(second.err));
    // Its own three slots are fine, but the whole device was heard and twenty slots are empty, so
    // the run does not end with 0. The JSON must carry the same code as the process.
    QCOMPARE(second.exitCode, 4);
    QCOMPARE(secondJson.value(QStringLiteral("exitCode")).toInt(), 4);

    // The device holds exactly those five recordings; the first two kept
    // from the first run, untouched by the second.
    const QJsonObject report = emulator.report();
    const auto log = emulator.log();
    // Checked before the log is indexed: the first run must have sent something, and the second
    // something more.
    QVERIFY(bytesOfFirst > 0 && bytesOfFirst < log.size());
    const qint64 secondStartUs = log[bytesOfFirst].us;
    QList<int> held;
    for (const QJsonValue &v : report.value(QStringLiteral("slots")).toArray()) {
        const QJsonObject entry = v.toObject();
        const int slot = entry.value(QStringLiteral("slot")).toInt();
        held << slot;
        const bool ofSecond = entry.value(QStringLiteral("start_us")).toInteger() > secondStartUs;
        // True must come out for 3, 4 and 9 and false for 5 and 6. A later start on slot 5 or 6
        // would mean that the second run had recorded over it.
        QCOMPARE(ofSecond, slot != 5 && slot != 6);
        QVERIFY2(entry.value(QStringLiteral("peak")).toDouble() > 0.1, qPrintable(QString::number(slot)));
    }
    QCOMPARE(held, (QList<int>{3, 4, 5, 6, 9}));
}

// No widgets are used here, so a core application is enough and the test needs no display.
QTEST_GUILESS_MAIN(TstPartialRuns)

#include "tst_partial_runs.moc"
