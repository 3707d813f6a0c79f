// Which channel of a multichannel input hears which device, from the levels
// each channel heard while each device played alone; and which devices may
// play together.

#include "InputWiring.h"

#include <QTest>

#include <cmath>

// Feeds the input-wiring functions small invented measurements and checks the answers they return,
// working from a sound to its level, from levels to the channel that hears a device, and from
// devices to the rounds they play in. Each stage is tested apart: the levels given to decide are
// written by hand, not measured, and the devices given to rounds are built directly, so a failure
// points at one function. Every test takes its rows from the matching _data slot, and the list
// types are registered as metatypes here so that those rows can hold them.
Q_DECLARE_METATYPE(QList<QList<int>>)
Q_DECLARE_METATYPE(QList<InputWiring::Level>)

namespace {

// A steady sine at peakDb on top of noise at floorDb, 1 s at 8 kHz, with its
// first 100 ms at the floor alone.
DecodedSound tone(double peakDb, double floorDb)
{
    // Both levels are amplitudes in dB relative to 1.0, so -12 becomes about 0.25. The hiss is
    // uniform in -1 to 1, whose RMS is 1/sqrt(3); the factor sqrt(3)/sqrt(2) gives it the RMS of a
    // sine of amplitude noise, which puts floorDb and peakDb on one scale. The seed is fixed and
    // unsigned arithmetic wraps, so every run gets the same samples.
    DecodedSound sound;
    sound.rate = 8000;
    const double amplitude = std::pow(10.0, peakDb / 20);
    const double noise = std::pow(10.0, floorDb / 20);
    unsigned seed = 1;
    for (int i = 0; i < sound.rate; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double hiss = noise * (double(seed >> 8 & 0xffff) / 32768.0 - 1) * std::sqrt(3.0) / std::sqrt(2.0);
        const double sine = i < sound.rate / 10 ? 0 : amplitude * std::sin(2 * M_PI * 440 * i / sound.rate);
        sound.samples.push_back(float(sine + hiss));
    }
    return sound;
}

InputWiring::Level at(double peakDb, double floorDb = -90)
{
    return {peakDb, floorDb};
}

} // namespace

class TestWiring final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void levelOf_data();
    void levelOf();
    void decide_data();
    void decide();
    void rounds_data();
    void rounds();
};

void TestWiring::levelOf_data()
{
    QTest::addColumn<double>("peakDb");
    QTest::addColumn<double>("floorDb");
    QTest::newRow("loud on a quiet line") << -12.0 << -70.0;
    QTest::newRow("faint over hiss") << -45.0 << -60.0;
}

// The peak must come back within 1 dB even over hiss. In the faint row a bare largest sample could
// read 1.7 dB high: the sine reaches 0.0056 and the hiss can add 0.0012.
void TestWiring::levelOf()
{
    QFETCH(double, peakDb);
    QFETCH(double, floorDb);
    const InputWiring::Level level = InputWiring::levelOf(tone(peakDb, floorDb));
    QVERIFY2(std::abs(level.peakDb - peakDb) < 1, qPrintable(QString::number(level.peakDb)));
    QVERIFY2(std::abs(level.floorDb - floorDb) < 3, qPrintable(QString::number(level.floorDb)));
    // Digital silence reads as nothing, not as a level.
    DecodedSound silence;
    silence.rate = 8000;
    silence.samples.assign(8000, 0.0f);
    QCOMPARE(InputWiring::levelOf(silence).peakDb, -200.0);
}

void TestWiring::decide_data()
{
    QTest::addColumn<QList<InputWiring::Level>>("channels");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QList<int>>("heardOn");
    // The same -200 that levelOf gives for digital silence, so these rows match what a dead
    // channel measures.
    const InputWiring::Level none = at(-200, -200);
    QTest::newRow("its own input") << QList{none, none, at(-10), none} << 2 << QList<int>{2};
    // The next three rows pin the limit for crosstalk: a channel 30 dB or more below the loudest
    // is left out, one 29 dB below counts as heard. With the default floor of -90 the quieter
    // channel stands well clear of its own noise, so only its distance from the loudest decides.
    QTest::newRow("crosstalk 31 dB down") << QList{at(-10), at(-41), none, none} << 0 << QList<int>{0};
    QTest::newRow("crosstalk 30 dB down") << QList{at(-10), at(-40), none, none} << 0 << QList<int>{0};
    QTest::newRow("a neighbour 29 dB down") << QList{at(-41), at(-12), none, none} << 1 << QList<int>{0, 1};
    QTest::newRow("a Y-cable, the louder judged") << QList{at(-14), at(-8)} << 1 << QList<int>{0, 1};
    QTest::newRow("no cable") << QList{none, none, none, none} << -1 << QList<int>{};
    // A peak can be 35 dB above its floor and still be too quiet to count; in the next row -30 is
    // loud enough but only 5 dB above the floor. Both must give channel -1 and an empty heardOn.
    QTest::newRow("turned well down") << QList{at(-55), none} << -1 << QList<int>{};
    QTest::newRow("hiss, no sound") << QList{at(-30, -35), none} << -1 << QList<int>{};
}

void TestWiring::decide()
{
    QFETCH(QList<InputWiring::Level>, channels);
    QFETCH(int, channel);
    QFETCH(QList<int>, heardOn);
    // One device's levels go in, so one device must come back; a wrong size ends the test before
    // devices[0] is read.
    const QList<InputWiring::Device> devices = InputWiring::decide({channels});
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices[0].channel, channel);
    QCOMPARE(devices[0].heardOn, heardOn);
}

void TestWiring::rounds_data()
{
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<QList<QList<int>>>("alsoHeardOn");
    QTest::addColumn<QList<QList<int>>>("rounds");
    QTest::newRow("four inputs, four devices")
        << QList<int>{2, 0, 3, 1} << QList<QList<int>>{{}, {}, {}, {}} << QList<QList<int>>{{0, 1, 2, 3}};
    // Rounds hold device indices, not channels. Devices 0 and 1 share channel 0, so device 1 waits
    // for the second round, while device 2 on channel 1 joins the first.
    QTest::newRow("two on one input") << QList<int>{0, 0, 1} << QList<QList<int>>{{}, {}, {}}
                                      << QList<QList<int>>{{0, 2}, {1}};
    QTest::newRow("four on a stereo input") << QList<int>{0, 1, 0, 1} << QList<QList<int>>{{}, {}, {}, {}}
                                            << QList<QList<int>>{{0, 1}, {2, 3}};
    QTest::newRow("not cabled, in no round") << QList<int>{0, -1, 1} << QList<QList<int>>{{}, {}, {}}
                                             << QList<QList<int>>{{0, 2}};
    // A Y-cable's second channel is heard: its neighbour there plays apart.
    QTest::newRow("a Y-cable over a neighbour") << QList<int>{0, 1, 2} << QList<QList<int>>{{1}, {}, {}}
                                                << QList<QList<int>>{{0, 2}, {1}};
}

void TestWiring::rounds()
{
    QFETCH(QList<int>, channels);
    QFETCH(QList<QList<int>>, alsoHeardOn);
    QFETCH(QList<QList<int>>, rounds);
    QList<InputWiring::Device> devices;
    for (qsizetype d = 0; d < channels.size(); ++d) {
        InputWiring::Device device;
        device.channel = channels[d];
        // A device with no channel keeps an empty heardOn. For the others their own channel comes
        // first: channel 0 with {1} gives {0, 1}, which is what keeps device 1 out of the first
        // round in the Y-cable row.
        if (device.channel >= 0)
            device.heardOn = QList<int>{device.channel} + alsoHeardOn[d];
        devices << device;
    }
    QCOMPARE(InputWiring::rounds(devices), rounds);
}

QTEST_GUILESS_MAIN(TestWiring)
#include "tst_wiring.moc"
