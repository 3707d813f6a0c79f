#pragma once

#include <QDir>
#include <QList>
#include <QString>

// What was done to one slot's file by fitting, kept beside the sources in
// the set's "исходники/<slot>/" folder as "подгонка.json", so a fit can be
// undone, redone and told apart from a file put there by hand.
class FitHistory final
{
public:
    struct Kept
    {
        QString name; // the name it had in the set folder
        QString kept; // its name in the slot's sources folder
    };
    // What a fit did to the sound's length and loudness, to be told with
    // the file; all zero in a history written before it was kept.
    struct Did
    {
        int audibleMs = 0;   // the source's audible part
        double stretch = 1;  // how much faster it plays
        int cutMs = 0;       // source time faded away at the end
        double gainDb = 0;   // fitted loudness over the source's
        bool known() const { return audibleMs > 0; }
    };
    struct Change
    {
        QString at;              // when, ISO 8601
        QString source;          // the source's name in the sources folder
        QString sourceName;      // the name the operator gave it
        bool sourceClipped = false;
        QList<Kept> replaced;    // the slot's files it moved aside
        QString written;         // the file written in the set folder
        QString sha1;            // of the written file, hex
        QString shorten;         // "fade" or "stretch"
        double lufs = 0;
        Did did;
        bool undone = false;
        QString undoneKept;      // where the written file went when undone
    };

    static constexpr const char *FileName = "подгонка.json";

    // An empty history when the file is missing or unreadable.
    static FitHistory read(const QDir &slotSources);
    // False when it could not be written.
    bool write(const QDir &slotSources) const;

    QList<Change> &changes() { return m_changes; }
    const QList<Change> &changes() const { return m_changes; }
    // The latest change, if any.
    const Change *last() const { return m_changes.isEmpty() ? nullptr : &m_changes.last(); }
    Change *last() { return m_changes.isEmpty() ? nullptr : &m_changes.last(); }

private:
    QList<Change> m_changes;
};
