#pragma once

#include "SoundSlot.h"

#include <QDir>
#include <QString>

#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <memory>

// The folder a sound set is read from: the 25 files with their fixed names.
// Previews, the check and record-all all take their files from here, so they
// agree on the file used for every slot. A set kept as one .zip is opened
// as the folder it was made from: its files are unpacked into a private
// folder, read-only, that lives as long as the set (and its copies).
class SoundSet final
{
public:
    // folder holds the files themselves (".../sounds"), or is a .zip of them.
    explicit SoundSet(const QString &folder);

    // The folder the program uses when nothing else is chosen: "sounds" in
    // the working folder.
    static SoundSet inWorkingFolder();
    // A folder as the operator names it: the one holding the files, or its
    // parent holding "sounds".
    static QString folderFor(const QString &named);

    // Where the files are read from (for a .zip, the private folder).
    QString folder() const { return m_folder.absolutePath(); }
    // Opened from a .zip: nothing is written into it.
    bool isArchive() const { return !m_archive.isEmpty(); }
    bool isReadOnly() const { return isArchive(); }
    // Why the .zip could not be opened, in the operator's words; empty when
    // it was, or for a folder.
    const QString &archiveError() const { return m_archiveError; }
    // Why the set is not there at all (a folder missing, an archive that
    // does not open), in the operator's words; empty when it is.
    QString whyNotThere() const;
    // Whether the folder is there at all: a mistyped --sounds, a remembered
    // folder since removed, a working folder without "sounds".
    bool exists() const;
    // The folder (or the .zip) with "/" separators, as messages show it.
    QString displayFolder() const;

    struct File
    {
        QString path;              // the file to read; the exact name when none is found
        bool exists = false;       // a name is there (maybe a link to nothing: the reader tells)
        bool caseDiffers = false;  // found under a name that differs only in letter case
        // Found under the slot's name with another extension (02_fire.flac).
        bool otherExtension = false;
        // The other files standing under the slot's name, not used (by name).
        QStringList others;
    };
    // The slot's file: the exact name; else of the files under the slot's
    // name in any letter case with a sound file's extension (sets made on
    // Windows, FLAC or MP3 kept as they came), a WAV before a lossless
    // format before a lossy one, the name in its own case first. Not for
    // slot 0.
    File file(const SoundSlot &slot) const;
    // Every slot's file, the folder listed once at most (slot 0: empty).
    std::array<File, SlotCount> files() const;
    QString filePath(const SoundSlot &slot) const { return file(slot).path; }

    // The name of a slot's file without its folder ("02_fire.wav").
    static QString baseName(const SoundSlot &slot);
    // The slot a file stands for by its name: a slot's name with a sound
    // file's extension, in any letter case; -1 for none.
    static int slotOfName(const QString &fileName);
    // Whether an extension is a sound file's ("wav", "FLAC", "mp3" ...).
    static bool isSoundExtension(const QString &suffix);

private:
    // One pass over the folder for every file under a slot's name.
    void findUnderSlotNames(std::array<File, SlotCount> &found, const QHash<QString, int> &stems) const;

    QDir m_folder;
    QString m_archive; // the .zip the set was opened from
    QString m_archiveError;
    std::shared_ptr<const QTemporaryDir> m_unpacked;
};
