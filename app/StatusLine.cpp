/*
 * Composes the status line afresh on each call from the stored values, so the drawn line and the
 * tooltip text agree. The setters only store and repaint nothing: the caller must update the band
 * after them.
 */
#include "StatusLine.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QStringList>

void StatusLine::setSet(const QString &folderName, int present, int total)
{
    // Compared before m_folder is overwritten: findings belong to one folder, so another one
    // resets them to -1, while new counts for the same folder keep them.
    if (folderName != m_folder)
        m_findings = -1;
    m_folder = folderName;
    m_present = present;
    m_total = total;
}

void StatusLine::setLink(const QString &port, bool connected)
{
    m_port = port;
    m_connected = connected;
}

QString StatusLine::text() const
{
    QStringList parts;
    QString set = QStringLiteral("Набор «%1»: %2 из %3").arg(m_folder).arg(m_present).arg(m_total);
    // -1 (not checked) adds nothing, so an unchecked set is not shown as having no findings.
    if (m_findings == 0)
        set += QStringLiteral(", замечаний нет");
    else if (m_findings > 0)
        set += QStringLiteral(", замечаний: %1").arg(m_findings);
    parts << set;
    parts << (m_port.isEmpty() ? QStringLiteral("порт не выбран")
                               : QStringLiteral("%1: %2").arg(m_port, m_connected ? QStringLiteral("подключено")
                                                                                  : QStringLiteral("не подключено")));
    // Only the first non-empty text is shown; the others stay stored, so clearing the note brings
    // the last job back.
    if (!m_note.isEmpty())
        parts << m_note;
    else if (!m_lastJob.isEmpty())
        parts << m_lastJob;
    else if (!m_startNote.isEmpty())
        parts << m_startNote;
    return parts.join(QStringLiteral(" · "));
}

void StatusLine::paint(QPainter &painter, const QRect &band, const QFont &font) const
{
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Cut from the right, so in a narrow band the note or job text goes first and the set's name
    // last.
    const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, band.width());
    painter.drawText(band, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
