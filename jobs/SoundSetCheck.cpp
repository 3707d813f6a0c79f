#include "SoundSetCheck.h"

#include "SoundFileInfo.h"
#include "SoundSlot.h"

namespace {

QString seconds(int ms)
{
    return QString::number(ms / 1000.0, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

SoundSetCheck::SoundSetCheck(QDir base)
    : m_base(std::move(base))
{
}

QStringList SoundSetCheck::findings(int extraDelay) const
{
    QStringList lines;
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        const SoundFileInfo info = probeSoundFile(localSoundPath(slot.fileName(), m_base));
        if (!info.playable) {
            lines << QStringLiteral("%1 — %2").arg(slot.fileName(), info.problem);
            continue;
        }
        const int room = extraDelay + slot.RecordWindowMs;
        if (info.durationMs > room) {
            lines << QStringLiteral("%1 — звук длится %2 с, а на запись отведено %3 с: конец будет обрезан")
                         .arg(slot.fileName(), seconds(info.durationMs), seconds(room));
        }
    }
    return lines;
}

QString SoundSetCheck::report(const QStringList &findings)
{
    return QStringLiteral("Проверка звуков перед записью:\n\n%1\n\n"
                          "Вместо отсутствующих и неисправных файлов устройство запишет сигнал ошибки.\n"
                          "Продолжить запись?")
        .arg(findings.join(QLatin1Char('\n')));
}
