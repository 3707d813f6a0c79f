#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

// Looks at the sound set before a recording, with the player's own decoder:
// files that are missing or cannot be played, and sounds that run past the
// extra delay plus their recording window and so lose their tail.
class SoundSetCheck final
{
public:
    explicit SoundSetCheck(QDir base = QDir::current());

    // One line per finding, in slot order; empty when all is well.
    QStringList findings(int extraDelay) const;
    // The whole text of the operator's box for those findings.
    static QString report(const QStringList &findings);

private:
    QDir m_base;
};
