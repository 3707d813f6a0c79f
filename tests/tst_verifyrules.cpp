#include "SoundMatch.h"
#include "SoundSlot.h"
#include "VerifyReport.h"

#include <QTest>

// The verify's rules that read the verdicts of a whole device: what the
// input's overload says to the operator.
class TstVerifyRules final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anInputClippedIsNamed_data();
    void anInputClippedIsNamed();
};

void TstVerifyRules::anInputClippedIsNamed_data()
{
    QTest::addColumn<QList<int>>("clipped"); // the slots whose capture the input clipped, told all the same
    QTest::addColumn<QString>("advice");

    const QString tail = QStringLiteral("убавьте усиление входа или громкость устройства и проверьте заново");
    QList<int> every;
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot) && slot.Index != 9)
            every << slot.Index;
    }
    QTest::newRow("none") << QList<int>{} << QString();
    QTest::newRow("one slot") << QList<int>{15} << QStringLiteral("Звук слота 15 перегружает вход: ") + tail;
    QTest::newRow("two slots") << QList<int>{3, 15}
                               << QStringLiteral("Звуки слотов 3, 15 перегружают вход: ") + tail;
    QTest::newRow("every slot heard") << every << QStringLiteral("Звуки с устройства перегружают вход: ") + tail;
}

// A capture that clipped but still holds its own sound is ok: the input's
// level is what the operator must change, and the advice says so.
void TstVerifyRules::anInputClippedIsNamed()
{
    QFETCH(QList<int>, clipped);
    QFETCH(QString, advice);

    // Slot 9 came back empty: it says nothing of the input.
    VerifyReport report;
    for (const SoundSlot &slot : soundSlots()) {
        SlotHearing &h = report.slots[slot.Index];
        h.played = HasFile(slot);
        h.match.verdict = HeardVerdict::Ok;
        h.match.best = slot.Index;
        h.match.soundPeakDb = -3;
        h.match.peakDb = -6;
        h.match.inputClipped = clipped.contains(int(slot.Index));
    }
    report.slots[9].match = SoundMatch::Result{};
    QCOMPARE(report.levelAdvice(), advice);
}

QTEST_GUILESS_MAIN(TstVerifyRules)
#include "tst_verifyrules.moc"
