/*
 * Unpacks a set from a zip into a temporary folder, and packs or copies a set out again. unpack()
 * first gathers the entries named like slots and picks the one folder holding the most of them,
 * then writes that folder's files side by side under size limits and takes away the right to
 * write. packSet() and copySet() share filesOf(), which lists the files in use and those kept of
 * earlier fits. Errors come back as text for the operator, and an empty text means success.
 */
#include "SoundSetArchive.h"

#include "SoundSet.h"
#include "SoundSetEdit.h"
#include "SoundSlot.h"
#include "WholeWrite.h"

#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <zip.h>

#include <memory>

namespace {

struct ZipCloser
{
    // Closes without writing anything, which suits an archive opened only for reading. pack()
    // handles its archive by hand, because a zip_close() that succeeds already frees it.
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

struct EntryCloser
{
    // An entry has to be closed before its archive; in unpack() it lives inside the loop, so it
    // goes first.
    void operator()(zip_file_t *entry) const { zip_fclose(entry); }
};

QString openError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied before zip_error_fini() frees it.
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

struct Entry
{
    // Entries are opened by this number, as an archive may hold one name twice.
    zip_uint64_t index;
    QString folder; // inside the archive
    QString name;
    zip_uint64_t size;
};

} // namespace

bool SoundSetArchive::isArchiveName(const QString &path)
{
    return path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

SoundSetArchive::Unpacked SoundSetArchive::unpack(const QString &zipPath)
{
    return unpack(zipPath, Limits{});
}

SoundSetArchive::Unpacked SoundSetArchive::unpack(const QString &zipPath, const Limits &limits)
{
    // Every early return leaves dir null, by which SoundSet knows that there is no set.
    Unpacked out;
    const QString shown = QDir::fromNativeSeparators(zipPath);
    const QFileInfo info(zipPath);
    if (!info.exists()) {
        out.error = QStringLiteral("Архив набора звуков не найден: %1").arg(shown);
        return out;
    }
    if (!info.isFile()) {
        out.error = QStringLiteral("%1: не обычный файл").arg(shown);
        return out;
    }
    int code = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's headers with each other and refuse one
    // where they disagree.
    const Zip archive{zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code)};
    if (!archive) {
        out.error = QStringLiteral("%1: не открывается как архив zip (%2)").arg(shown, openError(code));
        return out;
    }

    // The set's files, by the folder they are in.
    QList<Entry> entries;
    QHash<QString, int> perFolder;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            continue;
        // With one kind of separator left, "set\02_fire.wav" splits into the folder "set/" and the
        // name "02_fire.wav". The name holds no separator, so it can be joined to the temporary
        // folder as it is.
        const QString path = QString::fromUtf8(stat.name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (path.endsWith(QLatin1Char('/')))
            continue;
        const QString name = path.section(QLatin1Char('/'), -1);
        if (SoundSet::slotOfName(name) < 0 || name.startsWith(QLatin1Char('.')))
            continue;
        const QString folder = path.left(path.size() - name.size());
        // A size the archive does not tell counts as 0 here; the bytes are counted again as they
        // are read.
        entries << Entry{zip_uint64_t(i), folder, name, (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0};
        ++perFolder[folder];
    }
    if (entries.isEmpty()) {
        out.error = QStringLiteral("в архиве %1 нет ни одного файла набора").arg(shown);
        return out;
    }
    // The folder with the most of them; of two alike the shallower one.
    QString chosen = entries.first().folder;
    for (auto it = perFolder.cbegin(); it != perFolder.cend(); ++it) {
        // Asked anew each time round, since chosen may have changed. With 25 files each in
        // "set/old/" and "set/", "set/" wins by one "/" against two.
        const int best = perFolder.value(chosen);
        if (it.value() > best || (it.value() == best && it.key().count(QLatin1Char('/')) < chosen.count(QLatin1Char('/'))))
            chosen = it.key();
    }

    // The folder is made read-only once filled; it is opened again for its
    // removal.
    std::shared_ptr<QTemporaryDir> dir(
        new QTemporaryDir(QDir::temp().filePath(QStringLiteral("soundsetup-zip-XXXXXX"))), [](QTemporaryDir *d) {
            // On Unix removing a file takes the right to write to its folder, not to the file, so
            // the read-only files inside need no change. This runs on the early returns too, and
            // clears away a folder filled halfway.
            QFile::setPermissions(d->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            delete d;
        });
    if (!dir->isValid()) {
        out.error = QStringLiteral("не удалось создать временную папку для набора из %1").arg(shown);
        return out;
    }
    const QDir into(dir->path());
    qint64 total = 0;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (const Entry &e : entries) {
        if (e.folder != chosen)
            continue;
        // total holds what the earlier files really took, so each file is measured against what
        // they left.
        if (qint64(e.size) > limits.entryBytes || total + qint64(e.size) > limits.totalBytes) {
            out.error = QStringLiteral("%1 в архиве %2 слишком велик для звука набора").arg(e.name, shown);
            return out;
        }
        const std::unique_ptr<zip_file_t, EntryCloser> entry{zip_fopen_index(archive.get(), e.index, 0)};
        if (!entry) {
            out.error = QStringLiteral("%1 в архиве %2 не читается: %3")
                            .arg(e.name, shown, QString::fromUtf8(zip_strerror(archive.get())));
            return out;
        }
        QFile file(into.filePath(e.name));
        // NewOnly makes open() fail on a name already there, so a second entry of that name ends
        // the unpacking and does not overwrite the first.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            out.error = QStringLiteral("%1 в архиве %2 встречается дважды").arg(e.name, shown);
            return out;
        }
        // Read no more than the entry may hold, whatever its header says.
        qint64 written = 0;
        for (;;) {
            const zip_int64_t got = zip_fread(entry.get(), buffer.data(), zip_uint64_t(buffer.size()));
            // libzip compares the checksum at the end of an entry, so damage may show only after
            // all its bytes were written.
            if (got < 0) {
                out.error = QStringLiteral("%1 в архиве %2 повреждён: %3")
                                .arg(e.name, shown, QString::fromUtf8(zip_file_strerror(entry.get())));
                return out;
            }
            if (got == 0)
                break;
            // Counted before writing, so the block that goes over a limit never reaches the disk.
            // With 100000 bytes allowed for an entry, the first block of 65536 is written; a
            // second full one makes 131072 and ends the unpacking.
            written += got;
            total += got;
            if (written > limits.entryBytes || total > limits.totalBytes) {
                out.error = QStringLiteral("%1 в архиве %2 слишком велик для звука набора").arg(e.name, shown);
                return out;
            }
            if (!WholeWrite::write(file, buffer.constData(), got)) {
                out.error = QStringLiteral("не удалось распаковать %1: %2").arg(e.name, file.errorString());
                return out;
            }
        }
        file.close();
        // The set opened from an archive is read-only: a fit writes elsewhere.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        ++out.files;
    }
    // Done last, as no file can be added to the folder afterwards. The right to execute stays,
    // because opening files inside a folder needs it.
    QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Taken before the move, which leaves dir null.
    out.folder = dir->path();
    out.dir = std::move(dir);
    return out;
}

QString SoundSetArchive::pack(const QString &zipPath, const QString &top, const QList<QPair<QString, QString>> &files,
                              Existing existing)
{
    const QString shown = QDir::fromNativeSeparators(zipPath);
    int code = 0;
    // ZIP_EXCL: a file that appeared since the caller looked is kept too.
    const int flags = ZIP_CREATE | ZIP_TRUNCATE | (existing == Existing::Keep ? ZIP_EXCL : 0);
    // ZIP_TRUNCATE drops what an existing archive held, so the new one has only the files given
    // here.
    zip_t *archive = zip_open(QFile::encodeName(zipPath).constData(), flags, &code);
    if (!archive && code == ZIP_ER_EXISTS)
        return QStringLiteral("Файл %1 уже есть").arg(shown);
    if (!archive)
        return QStringLiteral("не удалось создать %1: %2").arg(shown, openError(code));
    // A top of "my" stores "02_fire.wav" as "my/02_fire.wav"; an empty one puts the files at the
    // root.
    const QString prefix = top.isEmpty() ? QString() : top + QLatin1Char('/');
    if (!prefix.isEmpty())
        zip_dir_add(archive, prefix.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
    for (const auto &[path, name] : files) {
        // From offset 0, with -1 for up to the end. The contents are read only in zip_close(), so
        // the files must stay in place until then.
        zip_source_t *source = zip_source_file(archive, QFile::encodeName(path).constData(), 0, -1);
        if (!source || zip_file_add(archive, (prefix + name).toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            const QString why = QString::fromUtf8(zip_strerror(archive));
            // The archive owns a source only once it is added; after a failure it must be freed
            // here. The error text is copied first, since zip_discard() frees it.
            zip_source_free(source);
            zip_discard(archive);
            return QStringLiteral("не удалось добавить %1 в %2: %3").arg(name, shown, why);
        }
    }
    // libzip writes the archive into a temporary file beside zipPath and
    // renames it over zipPath only once it is whole.
    if (zip_close(archive) != 0) {
        const QString why = QString::fromUtf8(zip_strerror(archive));
        // A zip_close() that fails leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        return QStringLiteral("не удалось записать %1: %2").arg(shown, why);
    }
    return {};
}

namespace {

// Each slot's file as the set uses it, then every file kept of its fits:
// (path, name relative to the set's folder).
QList<QPair<QString, QString>> filesOf(const SoundSet &set, SoundSetArchive::Packed &packed)
{
    QList<QPair<QString, QString>> files;
    const std::array<SoundSet::File, SlotCount> found = set.files();
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        const SoundSet::File &file = found[slot.Index];
        // A link to nothing has exists set but is not a file, so it counts as missing.
        if (!file.exists || !QFileInfo(file.path).isFile()) {
            packed.missing << SoundSet::baseName(slot);
            continue;
        }
        // Stored under the name it really has: "02_fire.flac" stays so, and unpack() knows it
        // again by its stem. The files in others are left out.
        files << qMakePair(file.path, QFileInfo(file.path).fileName());
        packed.files << QFileInfo(file.path).fileName();
    }
    const QDir folder(set.folder());
    const QDir sources(folder.filePath(SoundSetEdit::sourcesFolderName()));
    // Without a sources folder this finds nothing. That is so for a set opened from a zip, which
    // is unpacked without subfolders.
    QDirIterator kept(sources.path(), QDir::Files, QDirIterator::Subdirectories);
    QSet<QString> slotsKept; // a folder of its own for each slot
    while (kept.hasNext()) {
        const QString path = kept.next();
        // Relative to the set's folder, so the sources folder and its slot folders keep their
        // places in the copy.
        files << qMakePair(path, folder.relativeFilePath(path));
        ++packed.kept;
        // The first part of the path is the slot's folder: two files under "02_fire/" add one to
        // keptSlots and two to kept.
        slotsKept.insert(sources.relativeFilePath(path).section(QLatin1Char('/'), 0, 0));
    }
    packed.keptSlots = int(slotsKept.size());
    return files;
}

} // namespace

SoundSetArchive::Packed SoundSetArchive::packSet(const SoundSet &set, const QString &zipPath, Existing existing)
{
    Packed packed;
    const QList<QPair<QString, QString>> files = filesOf(set, packed);
    // Goes by the slots' own files: kept sources alone do not make a set worth packing.
    if (packed.files.isEmpty()) {
        packed.error = QStringLiteral("в наборе %1 нет ни одного файла: упаковывать нечего").arg(set.displayFolder());
        return packed;
    }
    // The top folder is named after the archive, less its last extension: "my.set.zip" holds
    // "my.set/".
    packed.error = pack(zipPath, QFileInfo(zipPath).completeBaseName(), files, existing);
    return packed;
}

QString SoundSetArchive::copySet(const SoundSet &set, const QString &folder)
{
    const QDir into(folder);
    // Makes the folder itself with its parents, and succeeds when it is already there.
    if (!into.mkpath(QStringLiteral(".")))
        return QStringLiteral("Не удалось создать папку %1").arg(QDir::fromNativeSeparators(folder));
    if (!into.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        return QStringLiteral("Папка %1 не пуста: подогнанный набор пишется в новую или пустую папку")
            .arg(QDir::fromNativeSeparators(folder));
    Packed packed;
    for (const auto &[path, name] : filesOf(set, packed)) {
        const QString target = into.filePath(name);
        // Kept sources lie in subfolders, which copy() does not make.
        if (!into.mkpath(QFileInfo(target).path()))
            return QStringLiteral("Не удалось создать папку %1").arg(QDir::fromNativeSeparators(QFileInfo(target).path()));
        QFile file(path);
        // QFile::copy() does not overwrite, and it carries the permissions over. A failure ends
        // the work and leaves the files copied so far.
        if (!file.copy(target))
            return QStringLiteral("Не удалось скопировать %1 в %2: %3")
                .arg(name, QDir::fromNativeSeparators(folder), file.errorString());
        // Unpacked from an archive, the copies come read-only.
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    }
    return {};
}
