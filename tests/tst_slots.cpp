/*
 * Checks the sound slot table and its lookup, layout and path helpers against expected values
 * written out here. Qt Test runs every private slot of the class; a function ending in _data fills
 * a table first, and its partner then runs once per row, fetching columns by name. No test changes
 * the slot table: one edits a copy of an entry, and another moves the process's working directory
 * and puts it back.
 */
#include "SoundSlot.h"

#include <QRect>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <type_traits>

namespace {

// QRect covers left to left + width - 1, so buttons whose edges merely touch do not count as
// intersecting.
QRect placeOf(const SoundSlot &slot)
{
    return {SlotLeft(slot), slot.Top, SlotButtonWidth, SlotButtonHeight};
}

} // namespace

class TstSlots final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void indexIsPositionButtonAndByte();
    void onlyTheReserveSlotHasNoFile();
    void hasFileLooksOnlyAtThePlaceholder_data();
    void hasFileLooksOnlyAtThePlaceholder();
    void lookupOutsideTheTableThrows_data();
    void lookupOutsideTheTableThrows();
    void windowsAndWeightsFollowTheSlotGroups_data();
    void windowsAndWeightsFollowTheSlotGroups();
    void gaugeClimbsToNinetySix();
    void fileNamesAreExact_data();
    void fileNamesAreExact();
    void fileNamesAreNumberedBySlot();
    void localPathResolvesAgainstBase_data();
    void localPathResolvesAgainstBase();
    void localPathDefaultsToWorkingDirectory();
    void visibleButtonsFormOneColumn();
    void noTwoButtonsOverlap();
};

void TstSlots::indexIsPositionButtonAndByte()
{
    // The byte after CmdPlay and CmdRecord is the index itself.
    static_assert(std::is_same_v<decltype(SoundSlot::Index), quint8>);
    const auto &slots = soundSlots();
    QCOMPARE(slots.size(), std::size_t(SlotCount));
    for (int i = 0; i < SlotCount; ++i) {
        const SoundSlot &slot = slotAt(i);
        // Comparing addresses, not contents, shows that slotAt() hands out the table's own entry.
        QCOMPARE(&slot, &slots[std::size_t(i)]);
        QCOMPARE(int(slot.Index), i);
        QCOMPARE(QString::fromLatin1(slot.Button), QStringLiteral("SpeedButton%1").arg(i + 1));
    }
}

void TstSlots::onlyTheReserveSlotHasNoFile()
{
    QList<int> withoutFile;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            withoutFile << slot.Index;
    }
    QCOMPARE(withoutFile, QList<int>{0});
    QCOMPARE(slotAt(0).fileName(), QStringLiteral("1"));
}

void TstSlots::hasFileLooksOnlyAtThePlaceholder_data()
{
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<bool>("hasFile");
    QTest::newRow("placeholder") << QByteArray("1") << false;
    QTest::newRow("a sound") << QByteArray("sounds\\02_fire.wav") << true;
    // Rules out a check on the first character; the next row rules out one on the part after the
    // backslash. The whole name has to be "1".
    QTest::newRow("a name starting with 1") << QByteArray("1.wav") << true;
    QTest::newRow("placeholder inside the folder") << QByteArray("sounds\\1") << true;
}

void TstSlots::hasFileLooksOnlyAtThePlaceholder()
{
    QFETCH(QByteArray, fileName);
    QFETCH(bool, hasFile);
    // A copy, so the table keeps its own name for slot 5. The text behind constData() belongs to
    // fileName, which is declared earlier and so outlives slot.
    SoundSlot slot = slotAt(5);
    slot.FileName = fileName.constData();
    QCOMPARE(HasFile(slot), hasFile);
}

void TstSlots::lookupOutsideTheTableThrows_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("-1") << -1;
    // 26 is the first index past the end, and 255 the largest a quint8 can hold.
    QTest::newRow("26") << 26;
    QTest::newRow("255") << 255;
}

void TstSlots::lookupOutsideTheTableThrows()
{
    QFETCH(int, index);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, slotAt(index));
}

void TstSlots::windowsAndWeightsFollowTheSlotGroups_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("windowMs");
    QTest::addColumn<int>("weight");
    // Both bounds are inclusive, and the three rows together cover 0 to 25 without a gap.
    QTest::newRow("short sounds 0-7") << 0 << 7 << 700 << 2;
    QTest::newRow("game start and end 8-9") << 8 << 9 << 3000 << 8;
    QTest::newRow("the rest 10-25") << 10 << 25 << 1500 << 4;
}

void TstSlots::windowsAndWeightsFollowTheSlotGroups()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, windowMs);
    QFETCH(int, weight);
    for (int i = first; i <= last; ++i) {
        QCOMPARE(slotAt(i).RecordWindowMs, windowMs);
        QCOMPARE(slotAt(i).ProgressWeight, weight);
    }
}

void TstSlots::gaugeClimbsToNinetySix()
{
    QList<int> gauge;
    int total = 0;
    // The running total after each slot: eight weights of 2 reach 16, two of 8 reach 32, sixteen
    // of 4 end at 96. Comparing every step, not just the sum, also catches two different weights
    // swapped between slots.
    for (const SoundSlot &slot : soundSlots())
        gauge << (total += slot.ProgressWeight);
    QCOMPARE(gauge,
             (QList<int>{2,  4,  6,  8,  10, 12, 14, 16, 24, 32, 36, 40, 44,
                         48, 52, 56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96}));
    // The job sets the gauge to 100 at the end, so it must never pass it.
    QVERIFY(gauge.last() < 100);
}

void TstSlots::fileNamesAreExact_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("01 Glowl") << 1 << QStringLiteral("sounds\\01_Glowl.wav");
    QTest::newRow("02 fire") << 2 << QStringLiteral("sounds\\02_fire.wav");
    QTest::newRow("09 GameOver") << 9 << QStringLiteral("sounds\\09_GameOver.wav");
    QTest::newRow("17 AkumGood") << 17 << QStringLiteral("sounds\\17_AkumGood.wav");
    QTest::newRow("24 Zombi") << 24 << QStringLiteral("sounds\\24_Zombi.wav");
    QTest::newRow("25 LastHero") << 25 << QStringLiteral("sounds\\25_LastHero.wav");
}

void TstSlots::fileNamesAreExact()
{
    QFETCH(int, index);
    QFETCH(QString, fileName);
    QCOMPARE(slotAt(index).fileName(), fileName);
}

void TstSlots::fileNamesAreNumberedBySlot()
{
    QSet<QString> seen;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        const QString name = slot.fileName();
        // Two digits padded with zero: slot 5 has to start with sounds\05_, slot 17 with
        // sounds\17_.
        const QString prefix = QStringLiteral("sounds\\%1_").arg(slot.Index, 2, 10, QLatin1Char('0'));
        QVERIFY2(name.startsWith(prefix), qPrintable(name));
        QVERIFY2(name.endsWith(QLatin1String(".wav")), qPrintable(name));
        QVERIFY2(name.size() > prefix.size() + 4, qPrintable(name));
        // Lower case makes names that differ only in case collide, and the set then comes out
        // smaller than the 25 expected below.
        seen.insert(name.toLower());
    }
    QCOMPARE(seen.size(), SlotCount - 1);
}

void TstSlots::localPathResolvesAgainstBase_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("table name") << QStringLiteral("sounds\\02_fire.wav") << QStringLiteral("/base/sounds/02_fire.wav");
    QTest::newRow("case kept") << QStringLiteral("sounds\\17_AkumGood.wav")
                               << QStringLiteral("/base/sounds/17_AkumGood.wav");
    QTest::newRow("placeholder") << QStringLiteral("1") << QStringLiteral("/base/1");
    QTest::newRow("forward slash") << QStringLiteral("sounds/05_miss.wav")
                                   << QStringLiteral("/base/sounds/05_miss.wav");
    QTest::newRow("absolute") << QStringLiteral("/elsewhere/x.wav") << QStringLiteral("/elsewhere/x.wav");
}

void TstSlots::localPathResolvesAgainstBase()
{
    QFETCH(QString, fileName);
    QFETCH(QString, expected);
    QCOMPARE(localSoundPath(fileName, QDir{QStringLiteral("/base")}), expected);
}

void TstSlots::localPathDefaultsToWorkingDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString resolved = localSoundPath(QStringLiteral("sounds\\02_fire.wav"));
    // The working directory belongs to the whole process, and QCOMPARE returns from the function
    // on failure, so it is restored before the comparison. This also leaves the temporary folder
    // before dir removes it.
    QVERIFY(QDir::setCurrent(before));
    // The temporary folder may sit behind a symbolic link, while the working directory is reported
    // by its real path.
    QCOMPARE(resolved, QDir{dir.path()}.canonicalPath() + QStringLiteral("/sounds/02_fire.wav"));
}

void TstSlots::visibleButtonsFormOneColumn()
{
    QList<int> tops;
    for (const SoundSlot &slot : soundSlots()) {
        if (slot.Index == 0)
            continue;
        QCOMPARE(SlotLeft(slot), SlotButtonLeft);
        tops << slot.Top;
    }
    std::sort(tops.begin(), tops.end());
    QList<int> column;
    // 25 tops, one for each slot from 1 to 25. The sorted lists are equal only if no row is
    // skipped or used twice.
    for (int top = 8; top <= 584; top += 24)
        column << top;
    QCOMPARE(tops, column);
    // The screen order is not the slot order.
    QVERIFY(slotAt(1).Top > slotAt(2).Top);
}

void TstSlots::noTwoButtonsOverlap()
{
    QCOMPARE(SlotLeft(slotAt(0)), ReserveButtonLeft);
    QCOMPARE(slotAt(0).Top, 552);
    for (const SoundSlot &a : soundSlots()) {
        for (const SoundSlot &b : soundSlots()) {
            // Takes each pair once and leaves out a slot against itself, which would count as an
            // overlap.
            if (a.Index < b.Index)
                QVERIFY2(!placeOf(a).intersects(placeOf(b)),
                         qPrintable(QStringLiteral("slots %1 and %2").arg(a.Index).arg(b.Index)));
        }
    }
}

// The guiless main needs no display, and QRect is part of Qt Core. The moc file is included after
// it because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TstSlots)
#include "tst_slots.moc"
