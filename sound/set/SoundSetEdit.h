#pragma once

#include "FitHistory.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <optional>

struct SoundSlot;

// Changes a set folder's slot files so that nothing is ever lost: every
// source a slot's sound was made from and every file a change replaced is
// kept in "исходники/<slot>/" with the slot's history, so the last change
// of each slot can be undone (and the undo undone).
class SoundSetEdit final
{
public:
    static QString sourcesFolderName() { return QStringLiteral("исходники"); }

    explicit SoundSetEdit(const QString &setFolder);

    struct Done
    {
        bool ok = false;
        QString error; // in the operator's words, naming the file
    };

    // What a fit tells the history about the sound it wrote.
    struct Written
    {
        QByteArray wav;
        bool sourceClipped = false;
        QString shorten; // "fade" or "stretch"
        double lufs = 0;
        FitHistory::Did did;
    };

    // Writes the slot's file under its exact name. sourcePath, the file the
    // sound was made from, is kept in the slot's sources folder (copied,
    // or moved when it is one of the slot's own files); every file standing
    // under the slot's name, in any extension or letter case, is moved
    // there.
    Done place(const SoundSlot &slot, const QString &sourcePath, const Written &written);
    // Puts back what the slot's last change replaced; the file it wrote
    // goes to the sources folder.
    Done undo(const SoundSlot &slot);
    // Makes the undone last change again.
    Done redo(const SoundSlot &slot);
    bool canUndo(const SoundSlot &slot) const;
    bool canRedo(const SoundSlot &slot) const;

    // The change that wrote the slot's current file, while the file is
    // still what it wrote (not changed or replaced by hand since).
    std::optional<FitHistory::Change> currentFit(const SoundSlot &slot) const;
    // The kept source of that change.
    QString currentSource(const SoundSlot &slot) const;

    // The files standing under the slot's name: the one the set uses first,
    // then the others (another extension or letter case).
    QStringList slotFiles(const SoundSlot &slot) const;
    QDir slotSources(const SoundSlot &slot) const;

private:
    QString keep(const QDir &into, const QString &from, bool move, QString *error) const;

    QDir m_folder;
};
