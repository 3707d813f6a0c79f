#pragma once

#include "SoundSlot.h"

#include <QDir>
#include <QString>

#include <QHash>

#include <array>

// The folder a sound set is read from: the 25 files with their fixed names.
// Previews, the check and record-all all take their files from here, so they
// agree on the file used for every slot.
class SoundSet final
{
public:
    // folder holds the files themselves (".../sounds").
    explicit SoundSet(const QString &folder);

    // The folder the program uses when nothing else is chosen: "sounds" in
    // the working folder.
    static SoundSet inWorkingFolder();
    // A folder as the operator names it: the one holding the files, or its
    // parent holding "sounds".
    static QString folderFor(const QString &named);

    QString folder() const { return m_folder.absolutePath(); }
    // Whether the folder is there at all: a mistyped --sounds, a remembered
    // folder since removed, a working folder without "sounds".
    bool exists() const;
    // The folder with "/" separators, as messages show it.
    QString displayFolder() const;

    struct File
    {
        QString path;              // the file to read; the exact name when none is found
        bool exists = false;       // a name is there (maybe a link to nothing: the reader tells)
        bool caseDiffers = false;  // found under a name that differs only in letter case
    };
    // The slot's file: the exact name, or else the one file whose name differs
    // from it only in letter case (sets made on Windows). Not for slot 0.
    File file(const SoundSlot &slot) const;
    // Every slot's file, the folder listed once at most (slot 0: empty).
    std::array<File, SlotCount> files() const;
    QString filePath(const SoundSlot &slot) const { return file(slot).path; }

    // The name of a slot's file without its folder ("02_fire.wav").
    static QString baseName(const SoundSlot &slot);

private:
    // For the slots not there under their exact names (case-folded name ->
    // slot), one pass over the folder for a name in other letter case.
    void findInOtherCase(std::array<File, SlotCount> &found, const QHash<QString, int> &wanted) const;

    QDir m_folder;
};
