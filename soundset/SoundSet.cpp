#include "SoundSet.h"

#include "SoundSlot.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {
const QString SoundsFolder = QStringLiteral("sounds");

// A name that is there, even as a link to nothing: such a link is the
// slot's file, broken, not a reason to look for another.
bool isPresent(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false when the target is gone, so isSymLink() is what still
    // counts a broken one.
    return info.exists() || info.isSymLink();
}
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
    // Either kind of slash may separate folders: "a\b/c.wav" gives "c.wav". Without a slash
    // lastIndexOf() is -1, and mid(0) keeps the whole name.
    QString name = slot.fileName();
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

bool SoundSet::exists() const
{
    return QFileInfo(folder()).isDir();
}

SoundSet::File SoundSet::file(const SoundSlot &slot) const
{
    std::array<File, SlotCount> found{};
    File &file = found[slot.Index];
    file.path = m_folder.filePath(baseName(slot));
    file.exists = isPresent(file.path);
    if (!file.exists)
        findInOtherCase(found, {{baseName(slot).toCaseFolded(), slot.Index}});
    return file;
}

std::array<SoundSet::File, SlotCount> SoundSet::files() const
{
    std::array<File, SlotCount> found{};
    QHash<QString, int> wanted;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        File &file = found[slot.Index];
        file.path = m_folder.filePath(baseName(slot));
        file.exists = isPresent(file.path);
        if (!file.exists)
            wanted.insert(baseName(slot).toCaseFolded(), slot.Index);
    }
    if (!wanted.isEmpty())
        findInOtherCase(found, wanted);
    return found;
}

void SoundSet::findInOtherCase(std::array<File, SlotCount> &found, const QHash<QString, int> &wanted) const
{
    // Only one candidate may stand in: with two, which one was meant cannot
    // be told, and the exact name stays missing.
    std::array<int, SlotCount> candidates{};
    std::array<QString, SlotCount> match;
    QDirIterator entries(m_folder.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString entry = entries.nextFileInfo().fileName();
        const auto slot = wanted.constFind(entry.toCaseFolded());
        if (slot == wanted.constEnd())
            continue;
        ++candidates[std::size_t(*slot)];
        match[std::size_t(*slot)] = entry;
    }
    for (const int slot : wanted) {
        if (candidates[std::size_t(slot)] == 1)
            found[std::size_t(slot)] = File{m_folder.filePath(match[std::size_t(slot)]), true, true};
    }
}
