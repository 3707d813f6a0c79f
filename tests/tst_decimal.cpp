// The figures every text shows: a decimal comma whatever the locale, a
// true minus where asked, seconds with their unit.
#include "DecimalText.h"

#include <QLocale>
#include <QTest>

// Formats numbers and durations through DecimalText and compares the exact strings. The default
// locale is changed once for the whole process before any row runs, so every comparison also shows
// that the result does not depend on it. Each data method fills the table that the test of the
// same name then reads row by row.
class TestDecimal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void number_data();
    void number();
    void seconds_data();
    void seconds();
};

void TestDecimal::initTestCase()
{
    // A locale that writes its own separators: none of them may show.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Switzerland));
}

void TestDecimal::number_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("precision");
    QTest::addColumn<char>("format");
    QTest::addColumn<bool>("minusSign");
    QTest::addColumn<QString>("text");

    QTest::newRow("two decimals") << 1.5 << 2 << 'f' << false << QStringLiteral("1,50");
    QTest::newRow("thousands unseparated") << 12345.678 << 1 << 'f' << false << QStringLiteral("12345,7");
    QTest::newRow("whole") << 3.0 << 0 << 'f' << false << QStringLiteral("3");
    QTest::newRow("below zero, hyphen kept") << -0.25 << 2 << 'f' << false << QStringLiteral("-0,25");
    // The expected sign is U+2212, not the ASCII hyphen of the row above; -14.04 rounds to one
    // decimal and keeps its zero.
    QTest::newRow("below zero, minus sign") << -14.04 << 1 << 'f' << true << QStringLiteral("\u221214,0");
    QTest::newRow("above zero, minus sign asked") << 1.5 << 2 << 'f' << true << QStringLiteral("1,50");
    QTest::newRow("short: whole") << 5.0 << 4 << 'g' << false << QStringLiteral("5");
    QTest::newRow("short: a half") << 2.5 << 4 << 'g' << false << QStringLiteral("2,5");
    // With 'g' the precision counts significant figures, not decimals: four of 1.23456 leave
    // 1,235, while 5.0 and 2.5 above show no padding zeros.
    QTest::newRow("short: four figures") << 1.23456 << 4 << 'g' << false << QStringLiteral("1,235");
}

void TestDecimal::number()
{
    QFETCH(double, x);
    QFETCH(int, precision);
    QFETCH(char, format);
    QFETCH(bool, minusSign);
    QFETCH(QString, text);
    // signedNumber takes no format, so the format column has no effect in rows that ask for the
    // minus sign.
    QCOMPARE(minusSign ? DecimalText::signedNumber(x, precision) : DecimalText::number(x, precision, format), text);
}

void TestDecimal::seconds_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << QStringLiteral("0,00 с");
    QTest::newRow("a short window") << 700 << QStringLiteral("0,70 с");
    QTest::newRow("to the hundredth") << 1520 << QStringLiteral("1,52 с");
    // 2996 ms is 2.996 s, which rounds up to 3,00; cutting off the digits would give 2,99.
    QTest::newRow("rounded") << 2996 << QStringLiteral("3,00 с");
    QTest::newRow("minutes") << 125000 << QStringLiteral("125,00 с");
}

void TestDecimal::seconds()
{
    QFETCH(int, ms);
    QFETCH(QString, text);
    QCOMPARE(DecimalText::seconds(ms), text);
}

QTEST_GUILESS_MAIN(TestDecimal)
#include "tst_decimal.moc"
