/*
 * Runs a table of locale environments through utf8CharacterType and checks which single variable,
 * if any, it says to set so that the character type becomes UTF-8. The data function fills the
 * rows and Qt Test then calls the test function once for each. Each row's four inputs go into a
 * hash that stands in for the environment, so the process's own variables are neither read by the
 * lookup nor changed. The last two columns hold the expected answer.
 */
#include "Utf8Locale.h"

#include <QHash>
#include <QTest>

class TstLocale final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with the slot below by the _data suffix, so the two must be renamed
    // together.
    void characterTypeBecomesUtf8_data();
    void characterTypeBecomesUtf8();
};

void TstLocale::characterTypeBecomesUtf8_data()
{
    // The names used are those every glibc has (C, POSIX, C.UTF-8) or that
    // none has (xx_XX), so the rows mean the same on any machine.
    QTest::addColumn<QByteArray>("lcAll");
    // Values are streamed in the order the columns are added. As all have the same type, a swapped
    // pair in a row would not be reported as a type mismatch.
    QTest::addColumn<QByteArray>("lcCtype");
    QTest::addColumn<QByteArray>("lcTime");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QByteArray>("variable"); // empty: nothing to set
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("no locale at all") << QByteArray() << QByteArray() << QByteArray() << QByteArray()
                                      << QByteArray("LC_CTYPE") << QByteArray("C.UTF-8");
    // Here the values are empty but not null, unlike the row above, which stands for variables
    // that are not set.
    QTest::newRow("empty counts as unset") << QByteArray("") << QByteArray("") << QByteArray("") << QByteArray("")
                                           << QByteArray("LC_CTYPE") << QByteArray("C.UTF-8");
    QTest::newRow("LANG C") << QByteArray() << QByteArray() << QByteArray() << QByteArray("C")
                            << QByteArray("LC_CTYPE") << QByteArray("C.UTF-8");
    QTest::newRow("LANG POSIX, which has no UTF-8 form")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray("POSIX")
        << QByteArray("LC_CTYPE") << QByteArray("C.UTF-8");
    QTest::newRow("LANG C.UTF-8") << QByteArray() << QByteArray() << QByteArray() << QByteArray("C.UTF-8")
                                  << QByteArray() << QByteArray();
    // The codeset spelling without hyphen and in lower case must count as UTF-8 too.
    QTest::newRow("LANG C.utf8") << QByteArray() << QByteArray() << QByteArray() << QByteArray("C.utf8")
                                 << QByteArray() << QByteArray();
    QTest::newRow("LC_CTYPE UTF-8 over LANG C")
        << QByteArray() << QByteArray("C.UTF-8") << QByteArray() << QByteArray("C") << QByteArray() << QByteArray();
    QTest::newRow("LC_ALL UTF-8 over LC_CTYPE C")
        << QByteArray("C.UTF-8") << QByteArray("C") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("LC_CTYPE C over LANG C.UTF-8")
        << QByteArray() << QByteArray("C") << QByteArray() << QByteArray("C.UTF-8")
        << QByteArray("LC_CTYPE") << QByteArray("C.UTF-8");
    // LC_CTYPE would lose to LC_ALL, so LC_ALL itself is changed.
    QTest::newRow("LC_ALL C over LANG C.UTF-8")
        << QByteArray("C") << QByteArray() << QByteArray() << QByteArray("C.UTF-8")
        << QByteArray("LC_ALL") << QByteArray("C.UTF-8");
    QTest::newRow("LC_ALL C over LC_CTYPE C.UTF-8")
        << QByteArray("C") << QByteArray("C.UTF-8") << QByteArray() << QByteArray()
        << QByteArray("LC_ALL") << QByteArray("C.UTF-8");
    // A locale that is not installed makes the C library refuse every
    // category and stay in C, whatever LC_CTYPE says.
    QTest::newRow("LANG not installed") << QByteArray() << QByteArray() << QByteArray() << QByteArray("xx_XX.UTF-8")
                                        << QByteArray("LC_ALL") << QByteArray("C.UTF-8");
    // LANG alone would give UTF-8 here, but the bad LC_TIME spoils the whole locale. Only LC_ALL
    // overrules LC_TIME, so setting LC_CTYPE would not be enough.
    QTest::newRow("another category not installed")
        << QByteArray() << QByteArray() << QByteArray("xx_XX.UTF-8") << QByteArray("C.UTF-8")
        << QByteArray("LC_ALL") << QByteArray("C.UTF-8");
    QTest::newRow("another category not installed but overruled by LC_ALL")
        << QByteArray("C.UTF-8") << QByteArray() << QByteArray("xx_XX.UTF-8") << QByteArray()
        << QByteArray() << QByteArray();
    QTest::newRow("LC_ALL not installed, with a modifier")
        << QByteArray("xx_XX.ISO-8859-15@euro") << QByteArray() << QByteArray() << QByteArray("C.UTF-8")
        << QByteArray("LC_ALL") << QByteArray("C.UTF-8");
}

void TstLocale::characterTypeBecomesUtf8()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcCtype);
    QFETCH(QByteArray, lcTime);
    QFETCH(QByteArray, lang);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);

    const QHash<QByteArray, QByteArray> environment{
        {"LC_ALL", lcAll}, {"LC_CTYPE", lcCtype}, {"LC_TIME", lcTime}, {"LANG", lang}};
    // The lookup returns a null QByteArray for a name outside the four.
    const auto setting = utf8CharacterType([&](const char *name) { return environment.value(name); });

    if (variable.isEmpty()) {
        // The message may be built even when the check passes, so it must test setting before
        // dereferencing it.
        QVERIFY2(!setting, setting ? (setting->name + '=' + setting->value).constData() : "");
        return;
    }
    // QVERIFY returns on failure, which keeps the comparisons below from dereferencing an empty
    // optional.
    QVERIFY(setting.has_value());
    QCOMPARE(setting->name, variable);
    QCOMPARE(setting->value, value);
}

QTEST_GUILESS_MAIN(TstLocale)
#include "tst_locale.moc"
