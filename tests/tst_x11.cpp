#include "PtyPair.h"
#include "SoundSetDir.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

// The program on a real X server (its own Xvfb), as a window manager, a task
// bar or xdotool sees it: the title in both of its properties, whatever the
// locale, and the icon.
namespace {

const QString Title = QStringLiteral("Программа настройки звуков RIVEZODA оборудования v.4, v.5, v.6");

QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

struct Output
{
    bool ok = false;
    QString text;
};

// Tools the test reads with run in a UTF-8 locale of their own, so what they
// print is decoded alike whatever the program was given.
Output runTool(const QString &program, const QStringList &arguments, const QString &display)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromUtf8(process.readAllStandardOutput())};
}

// One string property as xprop decodes it: its type and its text.
struct Property
{
    QString type;
    QString text;
};

Property stringProperty(const QString &xprop, const QString &name)
{
    static const QRegularExpression line(QStringLiteral("^(\\w+)\\((\\w+)\\) = \"(.*)\"$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(xprop); it.hasNext();) {
        const auto match = it.next();
        if (match.captured(1) == name)
            return {match.captured(2), match.captured(3)};
    }
    return {};
}

// The program, stopped and reaped when it goes out of scope.
struct StopProgram
{
    void operator()(QProcess *program) const
    {
        program->terminate();
        if (!program->waitForFinished(10000))
            program->kill();
        program->waitForFinished(5000);
        delete program;
    }
};
using Program = std::unique_ptr<QProcess, StopProgram>;

} // namespace

class TstX11 final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void titleReadsRightInAnyLocale_data();
    void titleReadsRightInAnyLocale();
    void keysWhereverTheFocusIs_data();
    void keysWhereverTheFocusIs();

private:
    // The program on the test's X server and `port`, in env with a home and
    // settings of its own under `home`, the output of both channels kept.
    Program start(QProcessEnvironment env, const QTemporaryDir &home, const PtyPair &port) const;
    // Its visible window once it shows (up to 30 s); empty when none does.
    QString windowOf(const QProcess &program) const;

    QString m_display;
    QProcess m_xvfb;
    std::unique_ptr<SoundSetDir> m_set;
};

void TstX11::initTestCase()
{
    for (const char *name : {"Xvfb", "xdotool", "xprop"})
        QVERIFY2(!tool(name).isEmpty(), qPrintable(QStringLiteral("%1 is not installed (scripts/setup-deps)").arg(QLatin1String(name))));

    // -displayfd picks a free display and prints its number once it serves.
    m_xvfb.start(tool("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
    QVERIFY2(m_xvfb.waitForStarted(), qPrintable(m_xvfb.errorString()));
    QDeadlineTimer deadline(20000);
    while (!m_xvfb.canReadLine() && !deadline.hasExpired() && m_xvfb.state() == QProcess::Running)
        m_xvfb.waitForReadyRead(100);
    const QString number = QString::fromLatin1(m_xvfb.readLine()).trimmed();
    QVERIFY2(!number.isEmpty(), qPrintable(QString::fromLocal8Bit(m_xvfb.readAllStandardError())));
    m_display = QLatin1Char(':') + number;

    m_set = std::make_unique<SoundSetDir>();
    QVERIFY2(m_set->isValid(), qPrintable(m_set->error()));
}

void TstX11::cleanupTestCase()
{
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(5000))
            m_xvfb.kill();
        m_xvfb.waitForFinished(5000);
    }
}

Program TstX11::start(QProcessEnvironment env, const QTemporaryDir &home, const PtyPair &port) const
{
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The remembered choices of this run stay in its own folder.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    Program program(new QProcess);
    program->setProcessEnvironment(env);
    program->setWorkingDirectory(m_set->path());
    program->setProcessChannelMode(QProcess::MergedChannels);
    program->start(QStringLiteral(SOUNDSETUP_PATH), {port.portName()});
    program->waitForStarted();
    return program;
}

QString TstX11::windowOf(const QProcess &program) const
{
    QString window;
    const QDeadlineTimer deadline(30000);
    while (window.isEmpty() && !deadline.hasExpired() && program.state() == QProcess::Running) {
        const Output found = runTool(tool("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                      QString::number(program.processId())},
                                     m_display);
        window = found.text.section(QLatin1Char('\n'), 0, 0).trimmed();
        if (window.isEmpty())
            QThread::msleep(100);
    }
    return window;
}

void TstX11::titleReadsRightInAnyLocale_data()
{
    QTest::addColumn<QStringList>("unset");
    QTest::addColumn<QStringList>("set"); // NAME=VALUE

    const QStringList all{QStringLiteral("LANG"), QStringLiteral("LC_ALL"), QStringLiteral("LC_CTYPE"),
                          QStringLiteral("LANGUAGE")};
    QTest::newRow("no locale") << all << QStringList();
    QTest::newRow("LANG=C.UTF-8") << all << QStringList{QStringLiteral("LANG=C.UTF-8")};
    QTest::newRow("LANG=C") << all << QStringList{QStringLiteral("LANG=C")};
    QTest::newRow("LC_ALL=POSIX over UTF-8")
        << all << QStringList{QStringLiteral("LC_ALL=POSIX"), QStringLiteral("LANG=C.UTF-8")};
    QTest::newRow("locale not installed") << all << QStringList{QStringLiteral("LANG=xx_XX.UTF-8")};
}

void TstX11::titleReadsRightInAnyLocale()
{
    QFETCH(QStringList, unset);
    QFETCH(QStringList, set);

    QTemporaryDir home;
    PtyPair port;
    QVERIFY(home.isValid());
    QVERIFY(port.isValid());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : unset)
        env.remove(name);
    for (const QString &assignment : set)
        env.insert(assignment.section(QLatin1Char('='), 0, 0), assignment.section(QLatin1Char('='), 1));
    const Program program = start(env, home, port);
    QVERIFY2(program->state() == QProcess::Running, qPrintable(program->errorString()));
    const QString window = windowOf(*program);
    QVERIFY2(!window.isEmpty(), qPrintable(QStringLiteral("no window; the program said: ") + QString::fromLocal8Bit(program->readAll())));

    const Output props = runTool(tool("xprop"),
                                 {QStringLiteral("-id"), window, QStringLiteral("WM_NAME"), QStringLiteral("_NET_WM_NAME"),
                                  QStringLiteral("_NET_WM_ICON")},
                                 m_display);
    QVERIFY(props.ok);
    const Property netName = stringProperty(props.text, QStringLiteral("_NET_WM_NAME"));
    const Property wmName = stringProperty(props.text, QStringLiteral("WM_NAME"));
    QCOMPARE(netName.type, QStringLiteral("UTF8_STRING"));
    QCOMPARE(netName.text, Title);
    // The old property, which window managers without _NET_WM_NAME and
    // xdotool --name read: Latin-1 mojibake of the title under a C locale.
    QVERIFY2(wmName.type == QLatin1String("COMPOUND_TEXT") || wmName.type == QLatin1String("UTF8_STRING"),
             qPrintable(props.text));
    QCOMPARE(wmName.text, Title);

    // The icon from the resource, drawn at the sizes Qt offers for a
    // scalable one; xprop shows each as shaded text, blank for an empty one.
    const QString icon = props.text.section(QStringLiteral("_NET_WM_ICON(CARDINAL) = "), 1);
    QVERIFY2(icon.contains(QLatin1String("Icon (16 x 16):")), qPrintable(props.text));
    QVERIFY2(icon.contains(QLatin1String("Icon (128 x 128):")), qPrintable(props.text));
    static const QRegularExpression shade(QStringLiteral("[░▒▓█]"));
    QVERIFY2(icon.contains(shade), qPrintable(icon));
}

void TstX11::keysWhereverTheFocusIs_data()
{
    QTest::addColumn<QStringList>("toFocus"); // keys that take the focus there first
    QTest::addColumn<QString>("connectKey");

    // The delay field has the focus when the window opens; Tab twice takes
    // it to the port box (the checked radio button comes between).
    QTest::newRow("the delay field, F2") << QStringList{} << "F2";
    QTest::newRow("the port box, F2") << QStringList{QStringLiteral("Tab"), QStringLiteral("Tab")} << "F2";
    QTest::newRow("the port box, Enter") << QStringList{QStringLiteral("Tab"), QStringLiteral("Tab")} << "Return";
}

void TstX11::keysWhereverTheFocusIs()
{
    QFETCH(QStringList, toFocus);
    QFETCH(QString, connectKey);

    // A real X server, where a line edit takes keys for itself that an
    // offscreen test never sees it take.
    QTemporaryDir home;
    PtyPair port;
    QVERIFY(home.isValid());
    QVERIFY(port.isValid());
    const Program program = start(QProcessEnvironment::systemEnvironment(), home, port);
    QVERIFY2(program->state() == QProcess::Running, qPrintable(program->errorString()));
    const QString window = windowOf(*program);
    QVERIFY2(!window.isEmpty(), qPrintable(QString::fromLocal8Bit(program->readAll())));
    QVERIFY(runTool(tool("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, m_display).ok);
    const auto press = [&](const QString &key) {
        return runTool(tool("xdotool"), {QStringLiteral("key"), key}, m_display).ok;
    };
    for (const QString &key : toFocus)
        QVERIFY(press(key));
    QVERIFY(press(connectKey));
    QCOMPARE(port.receive(1, 5000), QByteArray(1, char(0x62)));
    // With the port open (the device has not answered), F9 plays the shot
    // slot on the device ten times.
    QVERIFY(press(QStringLiteral("F9")));
    QByteArray test;
    for (int i = 0; i < 10; ++i)
        test += QByteArray::fromHex("7002");
    QCOMPARE(port.receive(20, 10000), test);
}

QTEST_GUILESS_MAIN(TstX11)
#include "tst_x11.moc"
