#pragma once

#include <QString>

// One port's line of the progress block, kept apart from the width it is
// drawn at: the console lays it out afresh for the terminal's width at every
// draw, a resize included.
//
// On a narrow terminal the parts give way in this order: the bar shrinks to
// its least, the word before the time goes, the caption is cut, the bar goes,
// the caption goes, the port name is cut from its start (its end tells the
// adapters of a gang apart). The step and the time left ("11/25 0:27") stay
// as long as they fit at all.
struct ProgressLine
{
    QString name;          // the port, as given
    qsizetype nameWidth = 0; // the block's longest name, so the bars line up
    int percent = -1;      // the bar's fill; below 0 no bar
    QString step;          // "11/25", "проверка 11/25", "стирание", "подготовка"
    QString caption;       // the slot's caption; may be empty
    QString left;          // the time left ("0:27"); empty for none

    static constexpr int FullBar = 20;
    static constexpr int LeastBar = 6;

    // The line in at most width columns.
    QString layout(int width) const;

    // The columns text takes on a terminal: one a character.
    static int columnsOf(const QString &text);
};
