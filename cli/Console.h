#pragma once

#include "ProgressLine.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <mutex>

class WindowSizeWatch;

// Where soundsetup-cli speaks: results on stdout, everything for the
// operator on stderr. On a terminal a block of live lines (the progress
// bars) is redrawn in place below the messages, laid out afresh for the
// terminal's width at every draw and when the terminal is resized;
// elsewhere there is no live block and each line is printed once.
class Console final
{
public:
    enum class Tone { Plain, Good, Bad };

    // stderr is taken for a terminal when it is one and TERM is not "dumb";
    // it is painted in colour there unless NO_COLOR is set.
    explicit Console(bool quiet, std::FILE *out = stdout, std::FILE *err = stderr);
    ~Console();

    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    bool isTerminal() const { return m_terminal; }
    bool isQuiet() const { return m_quiet; }
    // The terminal's width; 80 when it cannot be asked.
    int columns() const;

    // The text in the tone's colour where the console paints, else as it is.
    QString paint(const QString &text, Tone tone) const;

    // A result line on stdout.
    void result(const QString &line);
    // A problem, or what the operator must do: shown even with --quiet.
    void tell(const QString &line);
    // Progress and explanations: not with --quiet.
    void note(const QString &line);
    // The terminal's bell; nothing off a terminal.
    void bell();

    // The live block, redrawn in place; ignored off a terminal and with
    // --quiet. Each line is laid out to fit the width, so the block keeps
    // its height.
    void showLive(const QList<ProgressLine> &lines);
    // The block stays as drawn; later lines go below it.
    void keepLive();

private:
    void writeErr(const QString &text);
    void eraseLive();
    void drawLive();
    void redrawForNewSize();

    bool m_quiet;
    std::FILE *m_out;
    std::FILE *m_err;
    bool m_terminal;
    bool m_colour = false;
    // The resize watch draws from its own thread: every write to stderr and
    // the block itself are taken under this lock.
    mutable std::mutex m_lock;
    QList<ProgressLine> m_live;
    // The block's lines as they stand on the screen.
    QStringList m_drawn;
    std::unique_ptr<WindowSizeWatch> m_sizeWatch;
};
