#include "SoundSet.h"

#include "SoundSlot.h"

#include <QFileInfo>

namespace {
const QString SoundsFolder = QStringLiteral("sounds");
} // namespace

SoundSet::SoundSet(const QString &folder)
    : m_folder(QDir::cleanPath(QDir(folder).absolutePath()))
{
}

SoundSet SoundSet::inWorkingFolder()
{
    return SoundSet(QDir::current().filePath(SoundsFolder));
}

QString SoundSet::folderFor(const QString &named)
{
    const QDir dir(named);
    // A parent that holds "sounds" is taken for the set's home unless the
    // folder itself already holds a file of the set.
    if (QFileInfo(dir.filePath(SoundsFolder)).isDir()) {
        bool holdsSetFile = false;
        for (const SoundSlot &slot : soundSlots()) {
            if (HasFile(slot) && QFileInfo::exists(dir.filePath(baseName(slot)))) {
                holdsSetFile = true;
                break;
            }
        }
        if (!holdsSetFile)
            return QDir::cleanPath(dir.absoluteFilePath(SoundsFolder));
    }
    return QDir::cleanPath(dir.absolutePath());
}

QString SoundSet::displayFolder() const
{
    return QDir::fromNativeSeparators(folder());
}

QString SoundSet::baseName(const SoundSlot &slot)
{
    QString name = slot.fileName();
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

SoundSet::File SoundSet::file(const SoundSlot &slot) const
{
    const QString name = baseName(slot);
    File found{m_folder.filePath(name), false, false};
    if (QFileInfo::exists(found.path)) {
        found.exists = true;
        return found;
    }
    // Only one candidate may stand in: with two, which one was meant cannot
    // be told, and the exact name stays missing.
    QString match;
    const QStringList entries = m_folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!match.isEmpty())
            return found;
        match = entry;
    }
    if (!match.isEmpty())
        found = File{m_folder.filePath(match), true, true};
    return found;
}
