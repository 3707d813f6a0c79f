#pragma once

#include <QString>

class QFont;
class QPainter;
class QRect;

// The one line under the window's bottom row of controls: the set in use
// (its folder, how many of its files are there, the findings once a check
// has run), the link, and the last job's result; or, until something else
// is to be said, the hint for a first start. It is drawn by the window into
// the free band of its client area, not a control of its own: the window's
// controls stay the ones of its design.
class StatusLine final
{
public:
    void setSet(const QString &folderName, int present, int total);
    // Findings of the last check of this set; none: not checked yet.
    void setFindings(int findings) { m_findings = findings; }
    void setLink(const QString &port, bool connected);
    void setLastJob(const QString &text) { m_lastJob = text; }
    // Said in place of the last job (the program closing after it).
    void setNote(const QString &text) { m_note = text; }
    // Said until the first job ends: the hint for a first start, or the
    // keys that reach the plates.
    void setStartNote(const QString &text) { m_startNote = text; }
    const QString &startNote() const { return m_startNote; }

    // The whole line, for the tooltip.
    QString text() const;
    // Elided to the band's width in the window's font.
    void paint(QPainter &painter, const QRect &band, const QFont &font) const;

private:
    QString m_folder;
    int m_present = 0;
    int m_total = 0;
    int m_findings = -1;
    QString m_port;
    bool m_connected = false;
    QString m_lastJob;
    QString m_note;
    QString m_startNote;
};
