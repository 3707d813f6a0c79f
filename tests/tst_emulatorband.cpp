#include "EmulatorCommandLine.h"
#include "Voice.h"

#include <QTest>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr int Rate = 44100;

// A second of a tone at -6 dB, as the device recorded it.
std::vector<std::int16_t> tone(double hz)
{
    std::vector<std::int16_t> out(Rate);
    for (int i = 0; i < Rate; ++i)
        out[std::size_t(i)] = std::int16_t(std::lround(16384 * std::sin(2 * std::numbers::pi * hz * i / Rate)));
    return out;
}

// The level of the middle half second as the channel plays it back, in dB.
double playedDb(const QStringList &options, double hz)
{
    const EmulatorCommandLine line(QStringList{QStringLiteral("device-emulator")} + options);
    const Voice voice(Rate, line.options().channel);
    const std::vector<float> played = voice.degrade(tone(hz), 1);
    double sum = 0;
    for (int i = Rate / 4; i < 3 * Rate / 4; ++i)
        sum += double(played[std::size_t(i)]) * played[std::size_t(i)];
    return 10 * std::log10(sum / (Rate / 2));
}

} // namespace

// --band LO-HI: a small speaker's low cut and the top of the chip's band.
class TstEmulatorBand final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theBandShapesWhatIsPlayed_data();
    void theBandShapesWhatIsPlayed();
};

void TstEmulatorBand::theBandShapesWhatIsPlayed_data()
{
    QTest::addColumn<QString>("band");
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("lowestDb");  // against the same chip without the band
    QTest::addColumn<double>("highestDb");

    // A second-order low cut: 12 dB an octave below LO, 3 dB down at it.
    QTest::newRow("in the band") << QStringLiteral("400-2500") << 1000.0 << -0.5 << 0.5;
    QTest::newRow("at the low cut") << QStringLiteral("400-2500") << 400.0 << -3.5 << -2.5;
    QTest::newRow("an octave and more below it") << QStringLiteral("400-2500") << 150.0 << -20.0 << -15.0;
    QTest::newRow("a low cut of 150 Hz keeps 400 Hz") << QStringLiteral("150-2500") << 400.0 << -0.5 << 0.5;
    // The chip's band ends at HI, its own at 3000 Hz.
    QTest::newRow("above the top") << QStringLiteral("300-2000") << 2900.0 << -200.0 << -20.0;
    QTest::newRow("a top above the chip's own keeps its band")
        << QStringLiteral("300-5000") << 2000.0 << -0.5 << 0.5;
}

void TstEmulatorBand::theBandShapesWhatIsPlayed()
{
    QFETCH(QString, band);
    QFETCH(double, hz);
    QFETCH(double, lowestDb);
    QFETCH(double, highestDb);

    const QStringList chip{QStringLiteral("--rate"), QStringLiteral("7000")};
    const double db = playedDb(chip + QStringList{QStringLiteral("--band"), band}, hz) - playedDb(chip, hz);
    QVERIFY2(db >= lowestDb && db <= highestDb, qPrintable(QString::number(db)));
}

QTEST_GUILESS_MAIN(TstEmulatorBand)
#include "tst_emulatorband.moc"
