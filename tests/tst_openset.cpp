// "Открыть набор…": one dialog takes a set's folder or a set kept as one
// .zip, chosen in the list or typed, and the window takes that set.

#include "SetChooser.h"
#include "SoundSet.h"
#include "SoundSetArchive.h"
#include "SoundSetDir.h"
#include "WindowHarness.h"

#include <QAbstractProxyModel>
#include <QLineEdit>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTest>

class TstOpenSet final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void takesAFolderOrAZip_data();
    void takesAFolderOrAZip();
    void listIsRussianWithoutLang();

private:
    // Its path is handed to SoundSet::folderFor() wherever the set folder itself is needed, so the
    // path typed in the dialog and the folder expected afterwards may differ.
    SoundSetDir m_demo;
    QTemporaryDir m_kept;
    // Lies inside m_kept, which lives as long as the test object, so the archive packed once is
    // still there for the rows that open it.
    QString m_zip;
};

// Runs once, before the data rows. If packing fails here, QtTest runs none of the test functions,
// so no row has to cope with a missing archive.
void TstOpenSet::initTestCase()
{
    QVERIFY2(m_demo.isValid(), qPrintable(m_demo.error()));
    m_zip = m_kept.filePath(QStringLiteral("клуб.zip"));
    const SoundSetArchive::Packed packed =
        SoundSetArchive::packSet(SoundSet(SoundSet::folderFor(m_demo.path())), m_zip);
    QVERIFY2(packed.error.isEmpty(), qPrintable(packed.error));
}

void TstOpenSet::takesAFolderOrAZip_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("archive");
    // The first column is a keyword, not a path: the test turns "zip" into m_zip and anything else
    // into the demo set's path.
    QTest::newRow("a saved .zip, typed") << "zip" << true;
    QTest::newRow("the set's parent folder, typed") << "folder" << false;
}

// The handler in act has to exist before SoundFolderClick(), because the title and button text it
// collects are compared as soon as that call returns.
void TstOpenSet::takesAFolderOrAZip()
{
    QFETCH(QString, typed);
    QFETCH(bool, archive);

    QTemporaryDir elsewhere;
    WindowStart start;
    // The window starts on an empty folder of its own, so the set found at the end can only have
    // come through the dialog.
    start.soundFolder = elsewhere.path();
    start.realBoxes = true;
    Harness h(start);
    QVERIFY(h.show());

    const QString path = typed == QLatin1String("zip") ? m_zip : m_demo.path();
    QString title;
    QString acceptText;
    WhileModal act([&](QWidget *modal) {
        auto *chooser = qobject_cast<SetChooser *>(modal);
        // A failed QVERIFY leaves only the lambda. The test then goes on with an empty title and
        // fails at the comparison below as well.
        QVERIFY(chooser);
        title = chooser->windowTitle();
        acceptText = chooser->labelText(QFileDialog::Accept);
        // This is the object name Qt gives the line edit in its own file dialog; a native dialog
        // would have no such child.
        auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    h.window->menu().SoundFolderClick();

    QCOMPARE(title, QStringLiteral("Открыть набор"));
    QCOMPARE(acceptText, QStringLiteral("Открыть"));
    QCOMPARE(h.window->soundSet().isArchive(), archive);
    if (archive)
        QCOMPARE(h.window->soundSet().displayFolder(), m_zip);
    else
        QCOMPARE(h.window->soundSet().folder(), SoundSet::folderFor(m_demo.path()));
    // Checked for both rows: the archive must yield the same full count as the folder it was
    // packed from.
    QVERIFY(h.window->statusText().contains(QStringLiteral("25 из 25")));
}

void TstOpenSet::listIsRussianWithoutLang()
{
    // As a session without LANG has it, and the program's locale untouched.
    QCOMPARE(QLocale().language(), QLocale::system().language());
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sounds")));
    // Read from disk before the list is shown, so the date column is checked against the folder's
    // real time rather than a fixed one.
    const QDateTime made = QFileInfo(dir.filePath(QStringLiteral("sounds"))).lastModified();
    SetChooser chooser(nullptr, dir.path());
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    // The view shows the proxy's rows, so root and row indexes must be asked of this model and not
    // of the file system model under it.
    QAbstractItemModel *list = static_cast<QAbstractItemModel *>(chooser.proxyModel());
    QVERIFY(list);
    QModelIndex folder;
    // The file system model fills in the background, so the row is looked for again on each try,
    // for up to 3 s, with the root index read afresh.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QModelIndex root = chooser.findChild<QTreeView *>(QStringLiteral("treeView"))->rootIndex();
            for (int row = 0; row < list->rowCount(root); ++row) {
                if (list->index(row, 0, root).data().toString() == QLatin1String("sounds"))
                    folder = list->index(row, 0, root);
            }
            return folder.isValid();
        }(),
        3000);
    // The columns are Qt's own for a file list: 0 name, 1 size, 2 type, 3 time of change.
    QCOMPARE(folder.siblingAtColumn(2).data().toString(), QStringLiteral("Папка"));
    QCOMPARE(folder.siblingAtColumn(3).data().toString(), made.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    QCOMPARE(list->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Изменён"));
    QCOMPARE(list->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Имя"));
}

QTEST_MAIN(TstOpenSet)

#include "tst_openset.moc"
