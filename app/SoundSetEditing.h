#pragma once

#include "SoundFit.h"
#include "SoundSet.h"

#include <QObject>

#include <chrono>
#include <functional>

class MessageBoxes;
class SoundSetView;

// Carries out what the set view asks for when the operator changes the set
// from it: fits a dropped or chosen file into its slot, fits every slot the
// check finds fault with (after showing them once, before and after), puts
// a slot's previous file back, and shows the check again after each change.
// A set opened from an archive is not written into: the first change asks
// for a new folder, copies the set there and carries on in it.
class SoundSetEditing final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SoundSetEditing)

public:
    // useFolder: the window takes the new folder for its set.
    SoundSetEditing(SoundSetView &view, SoundSet set, int extraDelayMs, std::chrono::microseconds outputLatency,
                    MessageBoxes &boxes, std::function<void(const QString &)> useFolder);

    const SoundSet &set() const { return m_set; }

    void choose(int slot);
    void fitFrom(int slot, const QString &path);
    void refit(int slot);
    void undo(int slot);
    void fitAll();

private:
    FitOptions options() const;
    // True once the set may be written into: at once for a folder; for an
    // archive, once it was copied into a folder the operator chose.
    bool ensureWritable();
    void refresh();

    SoundSetView &m_view;
    SoundSet m_set;
    int m_extraDelayMs;
    std::chrono::microseconds m_outputLatency;
    MessageBoxes &m_boxes;
    std::function<void(const QString &)> m_useFolder;
};
