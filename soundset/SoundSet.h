#pragma once

#include <QDir>
#include <QString>

struct SoundSlot;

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
    // The folder with "/" separators, as messages show it.
    QString displayFolder() const;

    struct File
    {
        QString path;              // the file to read; the exact name when none is found
        bool exists = false;
        bool caseDiffers = false;  // found under a name that differs only in letter case
    };
    // The slot's file: the exact name, or else the one file whose name differs
    // from it only in letter case (sets made on Windows). Not for slot 0.
    File file(const SoundSlot &slot) const;
    QString filePath(const SoundSlot &slot) const { return file(slot).path; }

    // The name of a slot's file without its folder ("02_fire.wav").
    static QString baseName(const SoundSlot &slot);

private:
    QDir m_folder;
};
