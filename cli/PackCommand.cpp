/*
 * Packs a sound set into one archive and reports which of its files went in and which were
 * lacking. The set's folder and the target are settled first, then an existing target is refused
 * unless forced, and what packSet() returns decides the message and the exit code.
 */
#include "PackCommand.h"

#include "CliTexts.h"
#include "Console.h"
#include "ExitCode.h"
#include "JobTexts.h"
#include "RememberedChoices.h"
#include "SoundSet.h"
#include "SoundSetArchive.h"
#include "SoundSlot.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

PackCommand::PackCommand(const CliRequest &request, Console &console)
    : m_request(request)
    , m_console(console)
{
}

int PackCommand::run(QJsonObject &json)
{
    const RememberedChoices remembered;
    const SoundSet set(remembered.chooseSoundFolder(m_request.sounds));
    // Made absolute once, so the JSON, the messages and the packer all name the same path.
    const QString target = QFileInfo(m_request.target).absoluteFilePath();
    json.insert(QStringLiteral("folder"), set.displayFolder());
    json.insert(QStringLiteral("archive"), QDir::fromNativeSeparators(target));
    if (!set.exists()) {
        m_console.tell(set.whyNotThere());
        return m_request.sounds.isEmpty() ? ExitCode::FindingsRefused : ExitCode::Usage;
    }

    // An archive there may be another set's, or anything else of the user's.
    const QFileInfo there(target);
    if (!m_request.force && (there.exists() || there.isSymLink())) {
        m_console.tell(CliTexts::fileExists(QDir::fromNativeSeparators(target)));
        return ExitCode::DeviceFailed;
    }
    const SoundSetArchive::Packed packed = SoundSetArchive::packSet(
        set, target, m_request.force ? SoundSetArchive::Existing::Replace : SoundSetArchive::Existing::Keep);
    // Both lists are stored before the result is judged, so a failed packing reports them too.
    json.insert(QStringLiteral("files"), QJsonArray::fromStringList(packed.files));
    json.insert(QStringLiteral("missing"), QJsonArray::fromStringList(packed.missing));
    // Tested ahead of the general error: a set that yielded no files gives 3, while an error with
    // files listed gives 1.
    if (packed.files.isEmpty()) {
        m_console.tell(packed.error);
        return ExitCode::FindingsRefused;
    }
    if (!packed.error.isEmpty()) {
        m_console.tell(packed.error);
        return ExitCode::DeviceFailed;
    }
    QString done = QStringLiteral("%1: файлов набора — %2").arg(QDir::fromNativeSeparators(target)).arg(packed.files.size());
    // Missing files are only mentioned; an incomplete set still ends with Ok.
    if (!packed.missing.isEmpty())
        done += QStringLiteral(", нет: %1").arg(packed.missing.join(QStringLiteral(", ")));
    if (packed.kept > 0)
        done += JobTexts::keptSources(packed.keptSlots, packed.kept);
    m_console.tell(done);
    return ExitCode::Ok;
}
