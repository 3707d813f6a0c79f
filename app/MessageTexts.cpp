/*
 * Pure string helpers for a title and a message ending.
 */
#include "MessageTexts.h"

#include <QFileInfo>

QString applicationTitle(const QString &programFile)
{
    const QString name = QFileInfo(programFile).fileName();
    // With no full stop, indexOf gives -1 and left(-1) keeps the whole name.
    const QString stem = name.left(name.indexOf(QLatin1Char('.')));
    if (stem.isEmpty())
        return stem;
    return stem.left(1) + stem.mid(1).toLower();
}

QString withFullStop(const QString &text)
{
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + QLatin1Char('.');
    return text;
}
