#include "SetChooser.h"

#include "RussianFileList.h"
#include "SoundSetArchive.h"

#include <QFileInfo>

namespace {

bool isSet(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() || (info.isFile() && SoundSetArchive::isArchiveName(info.fileName()));
}

} // namespace

SetChooser::SetChooser(QWidget *parent, const QString &folder)
    : QFileDialog(parent, QStringLiteral("Открыть набор"), folder)
{
    setObjectName(QStringLiteral("SetChooser"));
    // Any name: in Qt's folder mode a typed .zip greys "Выбрать" out, and in
    // its file mode a folder cannot be chosen.
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilter(QStringLiteral("Набор звуков: папка или файл .zip (*.zip)"));
    // Qt's own dialog: a close request of the window closes it like any
    // other modal widget.
    setOption(QFileDialog::DontUseNativeDialog);
    setLabelText(QFileDialog::Accept, QStringLiteral("Открыть"));
    RussianFileList::applyTo(*this);
}

QString SetChooser::chosen() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.constFirst();
}

void SetChooser::accept()
{
    // A folder or a .zip is the answer; anything else (a name that is not
    // there, another file) is left for Qt's dialog to go into or refuse.
    if (isSet(chosen())) {
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
}
