#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

// Where soundsetup-cli speaks: results on stdout, everything for the
// operator on stderr. On a terminal a block of live lines (the progress
// bars) is redrawn in place below the messages; elsewhere there is no live
// block and each line is printed once.
class Console final
{
public:
    // stderr is taken for a terminal when it is one and TERM is not "dumb".
    explicit Console(bool quiet, std::FILE *out = stdout, std::FILE *err = stderr);

    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    bool isTerminal() const { return m_terminal; }
    bool isQuiet() const { return m_quiet; }

    // A result line on stdout.
    void result(const QString &line);
    // A problem, or what the operator must do: shown even with --quiet.
    void tell(const QString &line);
    // Progress and explanations: not with --quiet.
    void note(const QString &line);

    // The live block, redrawn in place; ignored off a terminal and with
    // --quiet. Lines are cut to the terminal's width so the block keeps
    // its height.
    void showLive(const QStringList &lines);
    // The block stays as drawn; later lines go below it.
    void keepLive();

private:
    void writeErr(const QString &text);
    void eraseLive();
    void drawLive();
    int columns() const;

    bool m_quiet;
    std::FILE *m_out;
    std::FILE *m_err;
    bool m_terminal;
    QStringList m_live;
    int m_liveHeight = 0;
};
