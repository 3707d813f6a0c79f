#include "PackCommand.h"

#include "Console.h"
#include "ExitCode.h"
#include "RememberedChoices.h"
#include "SoundSet.h"
#include "SoundSetArchive.h"
#include "SoundSetEdit.h"
#include "SoundSlot.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

PackCommand::PackCommand(const CliRequest &request, Console &console)
    : m_request(request)
    , m_console(console)
{
}

int PackCommand::run(QJsonObject &json)
{
    const RememberedChoices remembered;
    const SoundSet set(remembered.chooseSoundFolder(m_request.sounds));
    const QString target = QFileInfo(m_request.target).absoluteFilePath();
    json.insert(QStringLiteral("folder"), set.displayFolder());
    json.insert(QStringLiteral("archive"), QDir::fromNativeSeparators(target));
    if (!QFileInfo(set.folder()).isDir()) {
        m_console.tell(QStringLiteral("Папка набора звуков не найдена: %1").arg(set.displayFolder()));
        return m_request.sounds.isEmpty() ? ExitCode::FindingsRefused : ExitCode::Usage;
    }

    // The files each slot is recorded from, under the names they have, then
    // what was kept of every fit.
    QList<QPair<QString, QString>> files;
    QStringList missing;
    QJsonArray names;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        const SoundSet::File file = set.file(slot);
        if (!file.exists) {
            missing << SoundSet::baseName(slot);
            continue;
        }
        files << qMakePair(file.path, QFileInfo(file.path).fileName());
        names.append(QFileInfo(file.path).fileName());
    }
    const int setFiles = int(files.size());
    const QDir folder(set.folder());
    const QString sources = SoundSetEdit::sourcesFolderName();
    QDirIterator kept(folder.filePath(sources), QDir::Files, QDirIterator::Subdirectories);
    while (kept.hasNext()) {
        const QString path = kept.next();
        files << qMakePair(path, folder.relativeFilePath(path));
    }
    json.insert(QStringLiteral("files"), names);
    json.insert(QStringLiteral("missing"), QJsonArray::fromStringList(missing));
    if (setFiles == 0) {
        m_console.tell(QStringLiteral("в папке %1 нет ни одного файла набора: упаковывать нечего").arg(set.displayFolder()));
        return ExitCode::FindingsRefused;
    }
    const QString error = SoundSetArchive::pack(target, QFileInfo(target).completeBaseName(), files);
    if (!error.isEmpty()) {
        m_console.tell(error);
        return ExitCode::DeviceFailed;
    }
    QString done = QStringLiteral("%1: файлов набора — %2").arg(QDir::fromNativeSeparators(target)).arg(setFiles);
    if (!missing.isEmpty())
        done += QStringLiteral(", нет: %1").arg(missing.join(QStringLiteral(", ")));
    if (files.size() > setFiles)
        done += QStringLiteral("; с исходниками подгонки — %1").arg(files.size() - setFiles);
    m_console.tell(done);
    return ExitCode::Ok;
}
