#pragma once

#include <QString>

#include <functional>
#include <optional>

class MessageBoxes;
class RememberedChoices;

// The window's choices kept between runs: the extra delay, the port that
// answered, the set in use and whether a verify follows every recording.
// Settings reach the disk with an fsync; inside a handler that is a job's
// pump point, where it would hold up the recording, so what is to be kept
// waits until no handler runs.
class WindowChoices final
{
    Q_DISABLE_COPY_MOVE(WindowChoices)

public:
    // busy: a handler of the window runs.
    WindowChoices(RememberedChoices &choices, MessageBoxes &boxes, std::function<bool()> busy);

    // What was kept last time.
    const RememberedChoices &remembered() const { return m_choices; }

    void keepDelay(int ms);
    void keepPort(const QString &port);
    void keepFolder(const QString &folder);
    void keepVerifyAfterRecord(bool on);
    // Writes what is to be kept, unless a handler runs.
    void keep();

private:
    RememberedChoices &m_choices;
    MessageBoxes &m_boxes;
    std::function<bool()> m_busy;
    std::optional<int> m_delay;
    std::optional<QString> m_port;
    std::optional<QString> m_folder;
    std::optional<bool> m_verifyAfter;
    bool m_toldSettingsLost = false;
};
