/*
 * Finds the file that holds each slot's sound in one folder. The constructor settles that folder,
 * either the one named or the private one an archive was unpacked into, and the lookups then work
 * the same for both. file() and files() try the exact name first and leave the rest to
 * findUnderSlotNames(), which lists the folder and ranks what stands under the slot's name. No
 * result is kept: each call looks at the disk again.
 */
#include "SoundSet.h"

#include "SoundSetArchive.h"
#include "SoundSlot.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace {
const QString SoundsFolder = QStringLiteral("sounds");

// The extensions a slot's file may have, in the order one is chosen over
// another: WAV, then the lossless formats, then the lossy ones. -1 for
// anything else.
int soundExtensionRank(const QString &suffix)
{
    // The place in this list is the rank: "FLAC" gives 2, "mp3" 14, "txt" -1. An extension added
    // here is also accepted by slotOfName(), and so by the unpacking of archives.
    static const QStringList ranked{
        QStringLiteral("wav"), QStringLiteral("wave"), QStringLiteral("flac"), QStringLiteral("aiff"),
        QStringLiteral("aif"), QStringLiteral("aifc"), QStringLiteral("w64"),  QStringLiteral("rf64"),
        QStringLiteral("caf"), QStringLiteral("au"),   QStringLiteral("snd"),  QStringLiteral("ogg"),
        QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("mp3"),
    };
    return int(ranked.indexOf(suffix.toLower()));
}

// A name that is there, even as a link to nothing: such a link is the
// slot's file, broken, not a reason to look for another.
bool isPresent(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link and says false when its target is gone; isSymLink() looks at the
    // link itself.
    return info.exists() || info.isSymLink();
}
} // namespace

SoundSet::SoundSet(const QString &folder)
    : m_folder(QDir::cleanPath(QDir(folder).absolutePath()))
{
    // A real folder may have a name ending in ".zip"; it is used as a folder.
    if (!SoundSetArchive::isArchiveName(folder) || QFileInfo(folder).isDir())
        return;
    // Set before unpacking, so isArchive() holds even when that fails. m_unpacked is then null,
    // which is what exists() goes by, and m_folder still names the .zip.
    m_archive = m_folder.absolutePath();
    const SoundSetArchive::Unpacked unpacked = SoundSetArchive::unpack(m_archive);
    m_archiveError = unpacked.error;
    m_unpacked = unpacked.dir;
    if (m_unpacked)
        m_folder.setPath(unpacked.folder);
}

SoundSet SoundSet::inWorkingFolder()
{
    return SoundSet(QDir::current().filePath(SoundsFolder));
}

QString SoundSet::folderFor(const QString &named)
{
    // Given back even when no such file is there, so that the constructor can report the archive
    // as missing.
    if (SoundSetArchive::isArchiveName(named) && !QFileInfo(named).isDir())
        return QDir::cleanPath(QFileInfo(named).absoluteFilePath());
    const QDir dir(named);
    // A parent that holds "sounds" is taken for the set's home unless the
    // folder itself already holds a file of the set.
    if (QFileInfo(dir.filePath(SoundsFolder)).isDir()) {
        bool holdsSetFile = false;
        for (const SoundSlot &slot : soundSlots()) {
            // With "a/sounds" there, "a" gives "a/sounds", but "a" itself once "a/02_fire.wav"
            // exists.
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
    return QDir::fromNativeSeparators(isArchive() ? m_archive : folder());
}

QString SoundSet::baseName(const SoundSlot &slot)
{
    QString name = slot.fileName();
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without a "/" lastIndexOf() gives -1, and mid(0) keeps the whole name.
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

bool SoundSet::exists() const
{
    return isArchive() ? m_unpacked != nullptr : QFileInfo(folder()).isDir();
}

QString SoundSet::whyNotThere() const
{
    if (!m_archiveError.isEmpty())
        return m_archiveError;
    if (!exists())
        return QStringLiteral("Папка набора звуков не найдена: %1").arg(displayFolder());
    return {};
}

bool SoundSet::isSoundExtension(const QString &suffix)
{
    return soundExtensionRank(suffix) >= 0;
}

int SoundSet::slotOfName(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!isSoundExtension(info.suffix()))
        return -1;
    // Only the last extension is cut off: "02_fire.old.wav" has the stem "02_fire.old" and does
    // not stand for the slot of "02_fire.wav".
    const QString stem = info.completeBaseName();
    for (const SoundSlot &slot : soundSlots()) {
        if (HasFile(slot) && QFileInfo(baseName(slot)).completeBaseName().compare(stem, Qt::CaseInsensitive) == 0)
            return slot.Index;
    }
    return -1;
}

SoundSet::File SoundSet::file(const SoundSlot &slot) const
{
    std::array<File, SlotCount> found{};
    found[slot.Index].path = m_folder.filePath(baseName(slot));
    found[slot.Index].exists = isPresent(found[slot.Index].path);
    // With a single stem in the map only this slot's entry is filled in.
    findUnderSlotNames(found, {{QFileInfo(baseName(slot)).completeBaseName().toCaseFolded(), slot.Index}});
    return found[slot.Index];
}

std::array<SoundSet::File, SlotCount> SoundSet::files() const
{
    std::array<File, SlotCount> found{};
    QHash<QString, int> stems;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        File &file = found[slot.Index];
        file.path = m_folder.filePath(baseName(slot));
        file.exists = isPresent(file.path);
        // Keys are case-folded; findUnderSlotNames() must fold the names it looks up in the same
        // way.
        stems.insert(QFileInfo(baseName(slot)).completeBaseName().toCaseFolded(), slot.Index);
    }
    findUnderSlotNames(found, stems);
    return found;
}

void SoundSet::findUnderSlotNames(std::array<File, SlotCount> &found, const QHash<QString, int> &stems) const
{
    std::array<QStringList, SlotCount> candidates;
    // QDir::System keeps links to nothing in the list, in line with isPresent().
    QDirIterator entries(m_folder.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        if (!isSoundExtension(entry.suffix()))
            continue;
        const auto slot = stems.constFind(entry.completeBaseName().toCaseFolded());
        if (slot != stems.constEnd())
            candidates[std::size_t(*slot)] << entry.fileName();
    }
    for (const int slot : stems) {
        File &file = found[std::size_t(slot)];
        const QString exact = baseName(slotAt(slot));
        QStringList names = candidates[std::size_t(slot)];
        names.removeAll(exact);
        const QString stem = QFileInfo(exact).completeBaseName();
        // A WAV first, lossless before lossy; the name in its own case
        // before another; then by name, so the choice never changes by
        // the order the folder lists.
        std::sort(names.begin(), names.end(), [&stem](const QString &a, const QString &b) {
            const QFileInfo x(a);
            const QFileInfo y(b);
            const int rankX = soundExtensionRank(x.suffix());
            const int rankY = soundExtensionRank(y.suffix());
            // The extension outweighs the case: for the stem "02_fire", "02_FIRE.wav" comes before
            // "02_fire.flac".
            if (rankX != rankY)
                return rankX < rankY;
            const bool ownX = x.completeBaseName() == stem;
            const bool ownY = y.completeBaseName() == stem;
            if (ownX != ownY)
                return ownX;
            return a < b;
        });
        // An exact name that is there, even as a broken link, keeps its place, and all the
        // candidates go to others.
        if (!file.exists && !names.isEmpty()) {
            const QString chosen = names.takeFirst();
            const QFileInfo info(chosen);
            file.path = m_folder.filePath(chosen);
            file.exists = true;
            // "02_fire.WAV" sets only caseDiffers, "02_fire.FLAC" only otherExtension, and
            // "02_Fire.flac" both.
            file.otherExtension = info.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0;
            file.caseDiffers = info.completeBaseName() != stem
                || (!file.otherExtension && info.suffix() != QLatin1String("wav"));
        }
        file.others = names;
    }
}
