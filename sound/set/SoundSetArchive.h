#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class SoundSet;

// A sound set kept as one .zip file, read and written through libzip.
// Opening one unpacks the set's files (and nothing else) into a private
// folder, read-only, which lives as long as the set that uses it: the
// check, the player and the recording then read it as any set folder.
class SoundSetArchive final
{
public:
    // A slot's file is seconds of sound; an entry or an archive past these
    // is not unpacked (a zip bomb, or not a sound set).
    struct Limits
    {
        qint64 entryBytes = 256LL * 1024 * 1024;
        qint64 totalBytes = 1024LL * 1024 * 1024;
    };

    static bool isArchiveName(const QString &path);

    struct Unpacked
    {
        std::shared_ptr<const QTemporaryDir> dir;
        QString folder;      // the unpacked set's files
        int files = 0;       // how many of them
        QString error;       // in the operator's words, when it failed
    };
    // The files whose names are slot names (any extension, any letter
    // case), from the one folder of the archive that holds the most of
    // them; entries are taken by their last name only, so no entry can
    // write outside the private folder.
    static Unpacked unpack(const QString &zipPath);
    static Unpacked unpack(const QString &zipPath, const Limits &limits);

    // What becomes of a file already at the archive's path. Replaced, it
    // stays whole until the new archive is written in full beside it (a
    // temporary file in the same folder, renamed over it), so a write that
    // fails leaves the old one as it was.
    enum class Existing { Replace, Keep };

    // Writes the files (path on disk, name in the archive) into a new
    // archive at zipPath, inside a folder `top`; empty or the error (with
    // Keep, also when a file is there).
    static QString pack(const QString &zipPath, const QString &top, const QList<QPair<QString, QString>> &files,
                        Existing existing = Existing::Replace);

    struct Packed
    {
        QString error;       // empty when written
        QStringList files;   // the slots' files, by the names they have
        QStringList missing; // the slots without a file, by their exact names
        int kept = 0;        // files of the fits' sources folder
        int keptSlots = 0;   // the slots those files were kept for
    };
    // A set into one archive, in a folder named as the archive: each slot's
    // file as the set uses it, and what is kept of every fit.
    static Packed packSet(const SoundSet &set, const QString &zipPath, Existing existing = Existing::Replace);
    // A set's files (and what is kept of its fits) into a folder, made if
    // need be: the folder a set opened read-only is fitted in. Empty or the
    // error.
    static QString copySet(const SoundSet &set, const QString &folder);
};
