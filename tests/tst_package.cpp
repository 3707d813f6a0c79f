// The Debian package's sources against the build: one version everywhere,
// the software centre's entry valid and true, and the build dependencies
// those the developers' machines install.

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// The exit code starts at -1, which run() also returns when there is no proper exit, so a check
// for 0 can't pass by default.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// A program that can't be started, takes over 60 s or crashes gives -1, an empty out and Qt's
// reason in err. Otherwise both streams are returned whole, whatever the exit code.
Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, QString(), process.errorString()};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The macro is a string literal, joined to the slash at compile time, so the tests find the
// sources from any working directory.
QString source(const QString &relative)
{
    return QStringLiteral(SOUNDSETUP_SOURCE_DIR "/") + relative;
}

// A missing file gives an empty text, not an error, so callers have to check that what they parsed
// from it isn't empty.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The defaulted comparison takes in version and date, which is what lets two whole lists of
// releases be compared at once.
struct Release
{
    QString version;
    QDate date;
    bool operator==(const Release &) const = default;
};

// QCOMPARE finds this through the argument's namespace and uses it to print the entries that
// differ. QtTest frees the result with delete[], so it has to come from qstrdup().
char *toString(const Release &release)
{
    return qstrdup(qPrintable(release.version + QLatin1Char(' ') + release.date.toString(Qt::ISODate)));
}

// Each entry's version from its heading, its date from its trailer line
// (as written there, in the entry's own offset), newest first as the file
// keeps them.
QList<Release> changelogEntries(const QString &text)
{
    // A heading starts in the first column: "soundsetup (X) unstable; urgency=medium" gives X,
    // everything between the brackets, any package revision included.
    static const QRegularExpression heading(QStringLiteral("^soundsetup \\(([^)]+)\\) [^;]+; "));
    // The format wants one space before the dashes and two after the address; the rest of the line
    // is the date.
    static const QRegularExpression trailer(QStringLiteral("^ -- .+ <.+>  (.+)$"));
    QList<Release> entries;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // The date stays null until the trailer is met. An entry without a readable trailer keeps
        // the null date, and releasesAreTheChangelogEntries() reports it by version.
        if (const auto match = heading.match(line); match.hasMatch())
            entries.append({match.captured(1), QDate()});
        else if (const auto match = trailer.match(line); match.hasMatch() && !entries.isEmpty())
            entries.last().date = QDateTime::fromString(match.captured(1), Qt::RFC2822Date).date();
    }
    return entries;
}

// What the metainfo says, as far as the package's promises go.
struct Metainfo
{
    QString id;
    QString launchable;
    // In document order; the test sorts them before comparing.
    QStringList binaries;
    QHash<QString, QString> names;     // by language, "" for the untranslated one
    QHash<QString, QString> summaries;
    // Keyed like the names. Each paragraph is added with a space before it, so a text starts with
    // one, and phrases are looked for with contains().
    QHash<QString, QString> description; // paragraphs joined
    QString contentRating;
    int screenshots = 0;
    QList<Release> releases;
    // Empty when the file was opened and parsed to its end. After a parse error the fields read up
    // to that point stay filled in, so check this before relying on them.
    QString error;
};

// Reads the file in one pass and keeps a stack of the open elements, because the same name means
// different things by place: a name directly under component is the program's, while one nested
// deeper is passed over.
Metainfo readMetainfo(const QString &path)
{
    Metainfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        info.error = file.errorString();
        return info;
    }
    QXmlStreamReader xml(&file);
    // Names of the elements now open, outermost first. Each start tag adds one and its end tag
    // takes it away, whether the loop meets that end tag or readElementText() swallows it.
    QStringList open;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            open.removeLast();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QString name = xml.name().toString();
        // Taken before the element itself is pushed; afterwards last() would be the element's own
        // name.
        const QString parent = open.isEmpty() ? QString() : open.last();
        // Without the attribute this is empty, which is the key of the untranslated text. It is
        // read from the element itself and not inherited from the one around it.
        const QString language = xml.attributes().value(QLatin1String("xml:lang")).toString();
        // A release can have a description with paragraphs of its own. Those lie under component,
        // releases, release, description, and must not be mixed into the program's description.
        const bool inRelease = open.contains(QLatin1String("release"));
        open.append(name);
        if (name == QLatin1String("screenshot"))
            ++info.screenshots;
        else if (name == QLatin1String("content_rating"))
            info.contentRating = xml.attributes().value(QLatin1String("type")).toString();
        else if (name == QLatin1String("release"))
            info.releases.append({xml.attributes().value(QLatin1String("version")).toString(),
                                  QDate::fromString(xml.attributes().value(QLatin1String("date")).toString(), Qt::ISODate)});
        if (parent == QLatin1String("component")) {
            if (name == QLatin1String("id") || name == QLatin1String("launchable") || name == QLatin1String("name")
                || name == QLatin1String("summary")) {
                // Reads up to and including the end tag, and sets a parse error if there is a
                // child element inside. simplified() turns the file's line breaks and indents into
                // single spaces.
                const QString text = xml.readElementText().simplified();
                // The loop will not see the end tag just consumed, so the name is popped here.
                // Left on the stack, it would pass for the parent of the next element, and that
                // one would be skipped.
                open.removeLast();
                if (name == QLatin1String("id"))
                    info.id = text;
                else if (name == QLatin1String("launchable"))
                    info.launchable = text;
                else if (name == QLatin1String("name"))
                    info.names.insert(language, text);
                else
                    info.summaries.insert(language, text);
            }
        } else if (parent == QLatin1String("provides") && name == QLatin1String("binary")) {
            info.binaries.append(xml.readElementText().trimmed());
            open.removeLast();
        } else if (parent == QLatin1String("description") && !inRelease && name == QLatin1String("p")) {
            // The hash makes an empty text on the first paragraph of a language, and later
            // paragraphs are added to the same one.
            QString &text = info.description[language];
            text += QLatin1Char(' ') + xml.readElementText().simplified();
            open.removeLast();
        }
    }
    // A parse error also makes atEnd() true, so the loop ends on broken XML and the reason is
    // picked up here.
    if (xml.hasError())
        info.error = xml.errorString();
    return info;
}

// Debian package names of a Build-Depends field, without versions or
// architecture restrictions.
QSet<QString> buildDepends(const QString &control)
{
    // The field runs over all following lines that begin with a space or tab and stops at the next
    // field. MultilineOption lets it start at any line of the file.
    static const QRegularExpression field(QStringLiteral("^Build-Depends:(.*(?:\\n[ \\t].*)*)"),
                                          QRegularExpression::MultilineOption);
    QSet<QString> packages;
    const auto match = field.match(control);
    if (!match.hasMatch())
        return packages;
    for (const QString &item : match.captured(1).split(QLatin1Char(','))) {
        // Both sides of an alternative count: "a-dev | b-dev" puts two names in the set.
        for (const QString &alternative : item.split(QLatin1Char('|'))) {
            // The first cut drops what follows a space, the second a bracket written without one:
            // "x-dev (>= 1)" and "x-dev(>= 1)" both give x-dev. A comma at the end of the field
            // leaves an empty item, which is skipped below.
            const QString name = alternative.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char('('), 0, 0);
            if (!name.isEmpty())
                packages.insert(name);
        }
    }
    return packages;
}

// The packages scripts/setup-deps names, comments left out.
QSet<QString> setupDepsPackages(const QString &script)
{
    // Takes the lines between "packages=(" and the first closing bracket that stands at the start
    // of a line, so a bracket inside a comment further in doesn't end the list.
    static const QRegularExpression list(QStringLiteral("^packages=\\(\\n(.*?)^\\)"),
                                         QRegularExpression::MultilineOption
                                             | QRegularExpression::DotMatchesEverythingOption);
    QSet<QString> packages;
    const auto match = list.match(script);
    // If the list wasn't found the capture is empty and so is the set; the caller's check on its
    // size catches that.
    for (const QString &line : match.captured(1).split(QLatin1Char('\n'))) {
        // Cut before splitting, or the words of a comment would be taken for packages.
        const QString words = line.section(QLatin1Char('#'), 0, 0);
        for (const QString &word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            packages.insert(word);
    }
    return packages;
}

// Tools and runtime packages may rightly differ between the two lists, so only names ending in
// -dev are compared.
QSet<QString> developmentPackages(const QSet<QString> &packages)
{
    QSet<QString> dev;
    for (const QString &p : packages)
        if (p.endsWith(QLatin1String("-dev")))
            dev.insert(p);
    return dev;
}

// One character is enough. Digits, spaces and most punctuation belong to no single script in
// Unicode, so they count for neither Latin nor Cyrillic.
bool hasScript(const QString &text, QChar::Script script)
{
    return std::any_of(text.begin(), text.end(), [script](QChar c) { return c.script() == script; });
}

QString metainfoPath()
{
    return source(QStringLiteral("app/data/" SOUNDSETUP_ID ".metainfo.xml"));
}

} // namespace

class TstPackage final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionIsTheProjectVersion_data();
    void versionIsTheProjectVersion();
    void releasesAreTheChangelogEntries();
    void metainfoValidates();
    void metainfoTells_data();
    void metainfoTells();
    void metainfoProvidesBothPrograms();
    void buildDependsAreTheDevelopmentPackages();
};

// The programs are run while the rows are being made. Where no version can be read, the row
// carries an empty text or the program's output instead, so the comparison fails and shows what
// was there.
void TstPackage::versionIsTheProjectVersion_data()
{
    QTest::addColumn<QString>("version");

    const QList<Release> entries = changelogEntries(readText(source(QStringLiteral("debian/changelog"))));
    QTest::newRow("debian/changelog, top entry") << (entries.isEmpty() ? QString() : entries.first().version);
    const Metainfo info = readMetainfo(metainfoPath());
    QTest::newRow("metainfo, newest release") << (info.releases.isEmpty() ? QString() : info.releases.first().version);

    const Run window = run(QStringLiteral(SOUNDSETUP_PATH), {QStringLiteral("--version")});
    // "soundsetup " is 11 characters long, so mid(11) starts at the version, and chopped(1) drops
    // the newline at the end. Any further line of output would stay in the text and fail the
    // comparison.
    QTest::newRow("soundsetup --version") << (window.out.startsWith(QLatin1String("soundsetup ")) && window.exitCode == 0
                                                  ? window.out.mid(11).chopped(1)
                                                  : window.out + window.err);
    const Run cli = run(QStringLiteral(SOUNDSETUP_CLI_PATH), {QStringLiteral("--version")});
    // The same cut with 15, the length of "soundsetup-cli ".
    QTest::newRow("soundsetup-cli --version") << (cli.out.startsWith(QLatin1String("soundsetup-cli ")) && cli.exitCode == 0
                                                      ? cli.out.mid(15).chopped(1)
                                                      : cli.out + cli.err);
}

// The match is exact, so a package revision or any other suffix in the changelog's heading would
// fail its row.
void TstPackage::versionIsTheProjectVersion()
{
    QFETCH(QString, version);
    // project(VERSION) in CMakeLists.txt
    QCOMPARE(version, QStringLiteral(PROJECT_VERSION));
}

void TstPackage::releasesAreTheChangelogEntries()
{
    const QList<Release> entries = changelogEntries(readText(source(QStringLiteral("debian/changelog"))));
    QVERIFY(!entries.isEmpty());
    // Checked before the lists are compared: two dates that both failed to parse are equal, and
    // the comparison would let them pass.
    for (const Release &entry : entries)
        QVERIFY2(entry.date.isValid(), qPrintable(entry.version + QStringLiteral(": no date read from its trailer")));
    const Metainfo info = readMetainfo(metainfoPath());
    QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
    // The same versions on the same days, newest first in both.
    QCOMPARE(info.releases, entries);
}

// A missing validator fails the test and does not skip it, so the metainfo can't go unchecked
// unnoticed.
void TstPackage::metainfoValidates()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    QVERIFY2(!validator.isEmpty(), "appstreamcli (appstream, scripts/setup-deps) is not installed");
    const Run validation = run(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
                                           QStringLiteral("--no-color"), metainfoPath()});
    const QString said = validation.out + validation.err;
    QVERIFY2(validation.exitCode == 0, qPrintable(said));
    // Not even an info or a pedantic remark: each line would start "I:" or "P:".
    static const QRegularExpression remark(QStringLiteral("^[EWIP]: "), QRegularExpression::MultilineOption);
    // The exit code alone isn't enough, since the validator can succeed and still print remarks.
    QVERIFY2(!remark.match(said).hasMatch(), qPrintable(said));
}

// Two kinds of row share the columns. With -1 the value must equal the text; with a script it must
// be present, contain the text and have letters of that script.
void TstPackage::metainfoTells_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("script"); // the QChar::Script the text is in, or -1 for an exact text

    const Metainfo info = readMetainfo(metainfoPath());
    QTest::newRow("id, the launcher's name") << info.id << QStringLiteral(SOUNDSETUP_ID) << -1;
    QTest::newRow("launchable") << info.launchable << QStringLiteral(SOUNDSETUP_ID ".desktop") << -1;
    QTest::newRow("content rating") << info.contentRating << QStringLiteral("oars-1.1") << -1;
    // The count is turned into text to fit the column.
    QTest::newRow("no screenshot without a public address") << QString::number(info.screenshots) << QStringLiteral("0") << -1;
    // No wording is fixed for the names, summaries and whole descriptions, so they can be
    // rewritten freely as long as the language stays right.
    QTest::newRow("name") << info.names.value(QString()) << QString() << int(QChar::Script_Latin);
    QTest::newRow("name, ru") << info.names.value(QStringLiteral("ru")) << QString() << int(QChar::Script_Cyrillic);
    QTest::newRow("summary") << info.summaries.value(QString()) << QString() << int(QChar::Script_Latin);
    QTest::newRow("summary, ru") << info.summaries.value(QStringLiteral("ru")) << QString() << int(QChar::Script_Cyrillic);
    const QString english = info.description.value(QString());
    const QString russian = info.description.value(QStringLiteral("ru"));
    QTest::newRow("description") << english << QString() << int(QChar::Script_Latin);
    QTest::newRow("description, ru") << russian << QString() << int(QChar::Script_Cyrillic);
    // What the operator needs besides the program.
    QTest::newRow("the audio cable") << english << QStringLiteral("audio cable") << int(QChar::Script_Latin);
    QTest::newRow("the USB-serial adapter") << english << QStringLiteral("USB-serial adapter") << int(QChar::Script_Latin);
    QTest::newRow("the audio cable, ru") << russian << QStringLiteral("звуковой кабель") << int(QChar::Script_Cyrillic);
    QTest::newRow("the USB-serial adapter, ru") << russian << QStringLiteral("переходник USB — последовательный порт")
                                                << int(QChar::Script_Cyrillic);
}

// Values are gathered in the data function, so something absent from the metainfo arrives here as
// an empty text and is reported as "missing".
void TstPackage::metainfoTells()
{
    QFETCH(QString, what);
    QFETCH(QString, text);
    QFETCH(int, script);
    if (script < 0) {
        QCOMPARE(what, text);
        return;
    }
    QVERIFY2(!what.isEmpty(), "missing");
    QVERIFY2(what.contains(text), qPrintable(what));
    // The Russian text is only required to have some Cyrillic, since Latin words such as USB
    // belong in it; the English text is held to the stricter rule below.
    QVERIFY2(hasScript(what, QChar::Script(script)), qPrintable(what));
    // No Russian left in the English text.
    if (script == QChar::Script_Latin)
        QVERIFY2(!hasScript(what, QChar::Script_Cyrillic), qPrintable(what));
}

void TstPackage::metainfoProvidesBothPrograms()
{
    const Metainfo info = readMetainfo(metainfoPath());
    QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
    // File names only, as the build's folders don't concern the package. Both lists are sorted
    // because the order in the metainfo is free, and being lists they also show a program named
    // twice.
    QStringList built{QFileInfo(QStringLiteral(SOUNDSETUP_PATH)).fileName(), QFileInfo(QStringLiteral(SOUNDSETUP_CLI_PATH)).fileName()};
    QStringList provided = info.binaries;
    built.sort();
    provided.sort();
    QCOMPARE(provided, built);
}

// Takes the difference of the two sets each way, so a failure names the packages and the file they
// are missing from.
void TstPackage::buildDependsAreTheDevelopmentPackages()
{
    const QSet<QString> built = buildDepends(readText(source(QStringLiteral("debian/control"))));
    const QSet<QString> installed = developmentPackages(setupDepsPackages(readText(source(QStringLiteral("scripts/setup-deps")))));
    // Both guards come first because of how the differences work: with two empty sets they would
    // be empty too, and the test would pass having read nothing.
    QVERIFY2(installed.size() >= 5, "scripts/setup-deps' package list was not read");
    QVERIFY2(built.contains(QStringLiteral("debhelper-compat")), "debian/control's Build-Depends was not read");
    // What a developer builds with, the package builds with, and the other way.
    QStringList missing = (installed - built).values();
    // A QSet has no fixed order; sorting keeps the message the same from run to run.
    missing.sort();
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in Build-Depends: ") + missing.join(QLatin1Char(' '))));
    // The field is filtered here, or debhelper-compat and other build tools would be reported as
    // extra. Above it needs no filter, since only -dev names are subtracted from.
    QStringList extra = (developmentPackages(built) - installed).values();
    extra.sort();
    QVERIFY2(extra.isEmpty(), qPrintable(QStringLiteral("not in scripts/setup-deps: ") + extra.join(QLatin1Char(' '))));
}

QTEST_MAIN(TstPackage)
#include "tst_package.moc"
