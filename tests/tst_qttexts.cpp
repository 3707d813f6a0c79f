// Qt's own texts (the command line's headings, a field's edit menu, a
// dialog's buttons) read in Russian like the program's, in both programs,
// whatever the locale says, LANG unset included.

#include "QtTranslation.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TstQtTexts final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void helpHeadings_data();
    void helpHeadings();
    void inTheProgram();
};

void TstQtTexts::helpHeadings_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment"); // over an environment with no locale at all

    const QList<QPair<const char *, QStringList>> locales{
        {"no locale", {}},
        {"LANG=C", {QStringLiteral("LANG=C")}},
        {"LANG=en_US.UTF-8", {QStringLiteral("LANG=en_US.UTF-8")}},
        {"LC_ALL=de_DE.UTF-8", {QStringLiteral("LC_ALL=de_DE.UTF-8")}},
    };
    for (const auto &[name, environment] : locales) {
        QTest::addRow("window, %s", name) << QStringLiteral(SOUNDSETUP_PATH) << QStringList{QStringLiteral("--help")}
                                          << environment;
        QTest::addRow("command line, %s", name)
            << QStringLiteral(SOUNDSETUP_CLI_PATH) << QStringList{QStringLiteral("check"), QStringLiteral("--help")}
            << environment;
    }
}

void TstQtTexts::helpHeadings()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys()) {
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") || name.startsWith(QLatin1String("LC_")))
            env.remove(name);
    }
    for (const QString &setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(program, arguments);
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 0);
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    // Qt's parser writes these headings; untranslated they read "Usage:"
    // and "Options:".
    QVERIFY2(out.startsWith(QStringLiteral("Использование: ")), qPrintable(out.left(200)));
    QVERIFY2(out.contains(QStringLiteral("\nПараметры:\n")), qPrintable(out));
    QVERIFY2(!out.contains(QStringLiteral("Usage:")) && !out.contains(QStringLiteral("Options:")), qPrintable(out));
}

void TstQtTexts::inTheProgram()
{
    QVERIFY(installQtTranslation(*qApp));

    // A field's own edit menu, as the delay field and the port box have it.
    QLineEdit field(QStringLiteral("120"));
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList entries;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            entries << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    }
    QVERIFY2(entries.contains(QStringLiteral("Копировать")) && entries.contains(QStringLiteral("Вставить")),
             qPrintable(entries.join(u'|')));

    // A dialog's standard buttons.
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Отмена"));
}

QTEST_MAIN(TstQtTexts)
#include "tst_qttexts.moc"
