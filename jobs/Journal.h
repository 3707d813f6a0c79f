#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The workshop's record of every device and job: one JSON object a line,
// appended to a file that both front ends and any number of programs share.
// Each line goes out in one write(2) on a descriptor opened for appending
// and is synced before the job is reported over, so a reader never meets
// half a line from a live writer, two writers never mix their lines, and a
// crash loses at most the job that was running. A line left without its
// newline (a full disk cut its write short) is ended before the next one
// is appended, so it spoils only itself.
class Journal final
{
public:
    // A job's line is a few kilobytes; one far longer is no job's, and
    // parsing it would hold a window up for seconds.
    static constexpr qsizetype MaxLineBytes = 1024 * 1024;

    // $XDG_STATE_HOME/soundsetup/journal.jsonl; ~/.local/state/… where the
    // variable is unset or not an absolute path, as the XDG rule says.
    static QString defaultPath();

    // An empty path keeps no journal.
    explicit Journal(QString path = defaultPath());

    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    bool isKept() const { return !m_path.isEmpty(); }
    const QString &path() const { return m_path; }

    // Appends one line, its folder made where missing. When it cannot be
    // written: the operator's words for it, the first time only; empty
    // otherwise, and also after a later failure.
    QString append(const QJsonObject &entry);
    // Whether every line asked for so far was written.
    bool allWritten() const { return !m_failed; }

    // Every whole line of a journal that holds an object, oldest first; a
    // line cut short by a crash or mangled by hand is passed over, and one
    // longer than MaxLineBytes is not even parsed: how many of those there
    // were goes to tooLong. An unreadable file gives nothing and the reason
    // in error; a missing one is an empty journal.
    static QList<QJsonObject> read(const QString &path, QString *error = nullptr, qsizetype *tooLong = nullptr);

private:
    QString m_path;
    bool m_failed = false;
};
