/*
 * Keeps the list of changes made to one slot's file as JSON: an object with a "changes" array, in
 * the order of m_changes. read() and write() meet only through the key names, so a key changed in
 * one alone is lost without a word: read() puts a default for whatever is missing or of another
 * type. A failed read gives an empty history, while a failed write is told by the return value.
 */
#include "FitHistory.h"

#include "RegularFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

QString path(const QDir &slotSources)
{
    // The name is not ASCII, so its bytes must be decoded as UTF-8.
    return slotSources.filePath(QString::fromUtf8(FitHistory::FileName));
}

// A history is a few hundred bytes a change; anything much larger is not one.
constexpr qint64 MostBytes = 4 * 1024 * 1024;

} // namespace

FitHistory FitHistory::read(const QDir &slotSources)
{
    FitHistory history;
    // Read as the set's sounds are: a FIFO or a device under its name would
    // hold the check and the set view for good.
    RegularFile file(path(slotSources));
    if (!file.isOpen() || file.size() > MostBytes)
        return history;
    const std::optional<QByteArray> bytes = file.readAll();
    // Checked again on the bytes themselves: the file may have grown since its size was asked.
    if (!bytes || bytes->size() > MostBytes)
        return history;
    // Text that is not JSON, or has no such array, becomes an empty array here, so the loop does
    // not run and the history stays empty.
    const QJsonArray changes = QJsonDocument::fromJson(*bytes).object().value(QStringLiteral("changes")).toArray();
    for (const QJsonValue &v : changes) {
        const QJsonObject o = v.toObject();
        Change c;
        c.at = o.value(QStringLiteral("at")).toString();
        c.source = o.value(QStringLiteral("source")).toString();
        c.sourceName = o.value(QStringLiteral("sourceName")).toString();
        c.sourceClipped = o.value(QStringLiteral("sourceClipped")).toBool();
        for (const QJsonValue &r : o.value(QStringLiteral("replaced")).toArray())
            c.replaced << Kept{r.toObject().value(QStringLiteral("name")).toString(),
                               r.toObject().value(QStringLiteral("kept")).toString()};
        c.written = o.value(QStringLiteral("written")).toString();
        c.sha1 = o.value(QStringLiteral("sha1")).toString();
        c.shorten = o.value(QStringLiteral("shorten")).toString();
        c.lufs = o.value(QStringLiteral("lufs")).toDouble();
        const QJsonObject did = o.value(QStringLiteral("did")).toObject();
        c.did.audibleMs = did.value(QStringLiteral("audibleMs")).toInt();
        c.did.stretch = did.value(QStringLiteral("stretch")).toDouble(1);
        c.did.cutMs = did.value(QStringLiteral("cutMs")).toInt();
        c.did.gainDb = did.value(QStringLiteral("gainDb")).toDouble();
        c.undone = o.value(QStringLiteral("undone")).toBool();
        c.undoneKept = o.value(QStringLiteral("undoneKept")).toString();
        history.m_changes << c;
    }
    return history;
}

bool FitHistory::write(const QDir &slotSources) const
{
    QJsonArray changes;
    for (const Change &c : m_changes) {
        QJsonArray replaced;
        for (const Kept &k : c.replaced)
            replaced.append(QJsonObject{{QStringLiteral("name"), k.name}, {QStringLiteral("kept"), k.kept}});
        QJsonObject o{
            {QStringLiteral("at"), c.at},
            {QStringLiteral("source"), c.source},
            {QStringLiteral("sourceName"), c.sourceName},
            {QStringLiteral("sourceClipped"), c.sourceClipped},
            {QStringLiteral("replaced"), replaced},
            {QStringLiteral("written"), c.written},
            {QStringLiteral("sha1"), c.sha1},
            {QStringLiteral("shorten"), c.shorten},
            {QStringLiteral("lufs"), c.lufs},
            {QStringLiteral("undone"), c.undone},
        };
        // Left out when not known, so a change read without it is written back without it.
        if (c.did.known())
            o.insert(QStringLiteral("did"), QJsonObject{{QStringLiteral("audibleMs"), c.did.audibleMs},
                                                        {QStringLiteral("stretch"), c.did.stretch},
                                                        {QStringLiteral("cutMs"), c.did.cutMs},
                                                        {QStringLiteral("gainDb"), c.did.gainDb}});
        if (c.undone)
            o.insert(QStringLiteral("undoneKept"), c.undoneKept);
        changes.append(o);
    }
    // QSaveFile writes beside the old history and replaces it only in commit(), so a failure
    // leaves the old one whole.
    QSaveFile file(path(slotSources));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result needs no check here: QSaveFile remembers a failed write, and commit() then
    // returns false.
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("changes"), changes}}).toJson());
    return file.commit();
}
