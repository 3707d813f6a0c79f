#pragma once

#include <QJsonObject>
#include <QString>

// A journal line in the operator's words, piece by piece, for the command
// line's journal and the window's table alike.
namespace JournalTexts {

// When, in local time to the second; "?" for a line without a time.
QString time(const QJsonObject &line);
// The job: "запись", "запись слотов 3, 4", "стирание", "проверка".
QString job(const QJsonObject &line);
QString port(const QJsonObject &line);
// How it ended: "готово", "отказ на слоте 12: …", or why not.
QString outcome(const QJsonObject &line);
// A verify's counts; empty for a job without one.
QString verify(const QJsonObject &line);
// The set and the first digits of its fingerprint; empty without a set.
QString set(const QJsonObject &line);
QString frontEnd(const QJsonObject &line);
// How many lines were too long to be a job's, and so passed over.
QString tooLong(qsizetype count);

// A field of the file as text that shows as it is: control characters
// (a terminal's escapes, a carriage return, a newline), bidirectional and
// other invisible format characters and line separators as \xNN or \uNNNN,
// so that a forged line can neither move the cursor nor fake a row.
QString printable(const QString &field);

} // namespace JournalTexts
