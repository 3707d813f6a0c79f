/*
 * Swaps a slot's file in a set folder for a newly made sound by renaming files between that folder
 * and the slot's own sources folder, with a history record that names the moves. A change runs in
 * a fixed order: the source is kept, the old files move aside, the new sound is written, and the
 * record is saved last. Undo and redo run the newest record's moves in opposite directions and
 * flip its undone flag. The object holds nothing but the folder path, so the calls that need the
 * history read it from disk again.
 */
#include "SoundSetEdit.h"

#include "RegularFile.h"
#include "SoundSet.h"
#include "SoundSlot.h"
#include "WholeWrite.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Names the slot's sources folder: the base name less its last extension, so 02_fire.wav would
// give 02_fire.
QString stemOf(const SoundSlot &slot)
{
    return QFileInfo(SoundSet::baseName(slot)).completeBaseName();
}

// Hex text is the form place records and currentFit compares, so both sides must go through here.
QString sha1Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// Only a regular file of a sensible size is compared (RegularFile): a FIFO
// under a slot's name would hold the caller for good.
QString sha1OfFile(const QString &path)
{
    // An empty result stands for a file that could not be opened or read, so a caller that
    // compares two of these must rule out empty ones.
    RegularFile file(path);
    if (!file.isOpen())
        return {};
    const std::optional<QByteArray> bytes = file.readAll();
    return bytes ? sha1Of(*bytes) : QString();
}

// "name.ext", else "name (2).ext", "name (3).ext" ...
QString freeName(const QDir &dir, const QString &name)
{
    if (!QFileInfo::exists(dir.filePath(name)))
        return name;
    const QFileInfo info(name);
    // Only the last extension is set apart: with a.b.wav taken, the stem is a.b and the first try
    // is "a.b (2).wav". A name without an extension gets no dot.
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

QString why(const QFileDevice &file)
{
    return file.errorString();
}

} // namespace

SoundSetEdit::SoundSetEdit(const QString &setFolder)
    : m_folder(setFolder)
{
}

QDir SoundSetEdit::slotSources(const SoundSlot &slot) const
{
    // Only builds the path; the folder need not exist until place makes it.
    return QDir(m_folder.filePath(sourcesFolderName() + QLatin1Char('/') + stemOf(slot)));
}

QStringList SoundSetEdit::slotFiles(const SoundSlot &slot) const
{
    // A folder under the slot's name is not moved aside: the write then
    // fails on it, and the check names it.
    const SoundSet::File file = SoundSet(m_folder.path()).file(slot);
    // Bare names without the folder, so callers join them with m_folder again.
    QStringList names;
    if (file.exists && !QFileInfo(file.path).isDir())
        names << QFileInfo(file.path).fileName();
    return names + file.others;
}

// Returns the name the file got in the folder, which may carry a number, or an empty string with
// *error set. Callers must record this name and not the original one, since undo and redo find the
// file by it.
QString SoundSetEdit::keep(const QDir &into, const QString &from, bool move, QString *error) const
{
    const QString name = QFileInfo(from).fileName();
    // The same source kept twice is kept once.
    if (!move) {
        const QString existing = into.filePath(name);
        // Two unreadable files both hash to an empty string and would look equal, hence the last
        // test.
        if (QFileInfo::exists(existing) && sha1OfFile(existing) == sha1OfFile(from) && !sha1OfFile(from).isEmpty())
            return name;
    }
    const QString target = freeName(into, name);
    QFile file(from);
    // Neither rename nor copy of QFile overwrites an existing file, which is why a free name is
    // found first.
    const bool done = move ? file.rename(into.filePath(target)) : file.copy(into.filePath(target));
    if (!done) {
        *error = QStringLiteral("Не удалось %1 %2 в %3: %4")
                     .arg(move ? QStringLiteral("перенести") : QStringLiteral("скопировать"),
                          QDir::fromNativeSeparators(from), QDir::fromNativeSeparators(into.path()), why(file));
        return {};
    }
    return target;
}

SoundSetEdit::Done SoundSetEdit::place(const SoundSlot &slot, const QString &sourcePath, const Written &written)
{
    const QDir sources = slotSources(slot);
    if (!m_folder.exists())
        return {false, QStringLiteral("Папка набора звуков не найдена: %1").arg(QDir::fromNativeSeparators(m_folder.path()))};
    if (!m_folder.mkpath(sources.path()))
        return {false, QStringLiteral("Не удалось создать папку %1").arg(QDir::fromNativeSeparators(sources.path()))};

    // Made absolute so that the comparisons below are between full paths, however the caller
    // spelled it.
    const QString source = QFileInfo(sourcePath).absoluteFilePath();
    const QStringList files = slotFiles(slot);
    FitHistory::Change change;
    change.at = QDateTime::currentDateTime().toString(Qt::ISODate);
    change.sourceName = QFileInfo(source).fileName();
    change.sourceClipped = written.sourceClipped;
    change.shorten = written.shorten;
    change.lufs = written.lufs;
    change.did = written.did;
    change.written = SoundSet::baseName(slot);
    // Taken from the bytes about to be written; currentFit later holds the file against it.
    change.sha1 = sha1Of(written.wav);

    QString error;
    // The source first: when it is one of the slot's own files it moves
    // with them below.
    const bool inSources = QFileInfo(source).absolutePath() == QFileInfo(sources.path()).absoluteFilePath();
    bool ownFile = false;
    for (const QString &name : files)
        ownFile = ownFile || QFileInfo(m_folder.filePath(name)).absoluteFilePath() == source;
    // A source already in the sources folder is only named, not copied again. One from elsewhere
    // is copied before any slot file moves, so a failure here leaves the slot's files as they
    // were.
    if (inSources) {
        change.source = QFileInfo(source).fileName();
    } else if (!ownFile) {
        change.source = keep(sources, source, false, &error);
        if (change.source.isEmpty())
            return {false, error};
    }

    // Every file under the slot's name moves aside; on a failure the ones
    // moved go back.
    const auto putBack = [&] {
        // The list holds only moves that succeeded, so a failure on the third file returns just
        // the first two.
        for (const FitHistory::Kept &k : change.replaced)
            QFile::rename(sources.filePath(k.kept), m_folder.filePath(k.name));
    };
    for (const QString &name : files) {
        const QString kept = keep(sources, m_folder.filePath(name), true, &error);
        if (kept.isEmpty()) {
            putBack();
            return {false, error};
        }
        // Pairs the name in the set with the name in the sources folder; they differ when the
        // plain name was taken there, as with 02_fire.wav kept as "02_fire (2).wav".
        change.replaced << FitHistory::Kept{name, kept};
        // The source was the file just moved, so the record must point at its new place.
        if (ownFile && QFileInfo(m_folder.filePath(name)).absoluteFilePath() == source)
            change.source = kept;
    }

    QSaveFile out(m_folder.filePath(change.written));
    // QSaveFile writes to a temporary file and gives it the slot's name only at commit, so a
    // failure leaves no half-written sound there and the old files can take their names back.
    if (!out.open(QIODevice::WriteOnly) || !WholeWrite::write(out, written.wav) || !out.commit()) {
        const QString reason = why(out);
        putBack();
        return {false, QStringLiteral("Не удалось записать %1: %2").arg(change.written, reason)};
    }

    FitHistory history = FitHistory::read(sources);
    history.changes() << change;
    // By now the new sound stands in the set and stays there; the failure means only that no
    // record exists to undo it by.
    if (!history.write(sources))
        return {false, QStringLiteral("Звук записан, но не удалось сохранить %1 в %2: отменить его не получится")
                           .arg(QString::fromUtf8(FitHistory::FileName), QDir::fromNativeSeparators(sources.path()))};
    return {true, {}};
}

bool SoundSetEdit::canUndo(const SoundSlot &slot) const
{
    const FitHistory history = FitHistory::read(slotSources(slot));
    // Only the newest change counts: once it is undone, a further undo does not reach past it to
    // older ones.
    return history.last() && !history.last()->undone;
}

bool SoundSetEdit::canRedo(const SoundSlot &slot) const
{
    const FitHistory history = FitHistory::read(slotSources(slot));
    return history.last() && history.last()->undone;
}

SoundSetEdit::Done SoundSetEdit::undo(const SoundSlot &slot)
{
    const QDir sources = slotSources(slot);
    FitHistory history = FitHistory::read(sources);
    // Points into history, so what is set through it below is what write saves.
    FitHistory::Change *last = history.last();
    if (!last || last->undone)
        return {false, QStringLiteral("Для слота «%1» нечего отменять").arg(slot.caption())};

    QString error;
    const QString current = m_folder.filePath(last->written);
    // The written file must leave first, since a replaced file may have the same name and rename
    // would not overwrite it. Say the old 02_fire.wav was kept under that very name: the new one
    // goes to "02_fire (2).wav", then the old one returns. If the written file is gone, undoneKept
    // stays empty.
    if (QFileInfo::exists(current)) {
        last->undoneKept = keep(sources, current, true, &error);
        if (last->undoneKept.isEmpty())
            return {false, error};
    }
    for (const FitHistory::Kept &k : last->replaced) {
        QFile file(sources.filePath(k.kept));
        if (!file.rename(m_folder.filePath(k.name)))
            return {false, QStringLiteral("Не удалось вернуть %1: %2").arg(k.name, why(file))};
    }
    last->undone = true;
    if (!history.write(sources))
        return {false, QStringLiteral("Не удалось сохранить %1 в %2")
                           .arg(QString::fromUtf8(FitHistory::FileName), QDir::fromNativeSeparators(sources.path()))};
    return {true, {}};
}

SoundSetEdit::Done SoundSetEdit::redo(const SoundSlot &slot)
{
    const QDir sources = slotSources(slot);
    FitHistory history = FitHistory::read(sources);
    FitHistory::Change *last = history.last();
    if (!last || !last->undone)
        return {false, QStringLiteral("Для слота «%1» нечего возвращать").arg(slot.caption())};
    // The restored files step aside first, back to their recorded kept names, which frees the
    // slot's name for the undone sound. One that is no longer in the set is skipped.
    for (const FitHistory::Kept &k : last->replaced) {
        QFile file(m_folder.filePath(k.name));
        if (file.exists() && !file.rename(sources.filePath(k.kept)))
            return {false, QStringLiteral("Не удалось перенести %1: %2").arg(k.name, why(file))};
    }
    // Empty when undo found no written file to keep, and then there is nothing to bring back.
    if (!last->undoneKept.isEmpty()) {
        QFile file(sources.filePath(last->undoneKept));
        if (!file.rename(m_folder.filePath(last->written)))
            return {false, QStringLiteral("Не удалось вернуть %1: %2").arg(last->written, why(file))};
    }
    last->undone = false;
    // The kept name is no longer in use; left set, it would mislead a later redo if the next undo
    // finds no file to move.
    last->undoneKept.clear();
    if (!history.write(sources))
        return {false, QStringLiteral("Не удалось сохранить %1 в %2")
                           .arg(QString::fromUtf8(FitHistory::FileName), QDir::fromNativeSeparators(sources.path()))};
    return {true, {}};
}

std::optional<FitHistory::Change> SoundSetEdit::currentFit(const SoundSlot &slot) const
{
    const FitHistory history = FitHistory::read(slotSources(slot));
    const FitHistory::Change *last = history.last();
    if (!last || last->undone)
        return std::nullopt;
    // A missing or unreadable file hashes to an empty string, which does not match the recorded
    // hash, so it counts as changed too.
    if (sha1OfFile(m_folder.filePath(last->written)) != last->sha1)
        return std::nullopt;
    return *last;
}

QString SoundSetEdit::currentSource(const SoundSlot &slot) const
{
    const std::optional<FitHistory::Change> fit = currentFit(slot);
    if (!fit || fit->source.isEmpty())
        return {};
    // The record can outlive the kept file, so its presence is checked at each call.
    const QString path = slotSources(slot).filePath(fit->source);
    return QFileInfo::exists(path) ? path : QString();
}
