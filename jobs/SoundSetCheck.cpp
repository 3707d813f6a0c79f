#include "SoundSetCheck.h"

namespace {

QString seconds(int ms)
{
    return QString::number(ms / 1000.0, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString slotLabel(const SoundSlot &slot, const SlotReport &file)
{
    return QStringLiteral("%1 (%2)").arg(slot.caption(), QDir::fromNativeSeparators(file.path).section(QLatin1Char('/'), -1));
}

} // namespace

SoundSetCheck::SoundSetCheck(SoundSet set)
    : m_set(std::move(set))
{
}

SoundSetReport SoundSetCheck::run(const Conditions &conditions) const
{
    SoundSetReport report;
    report.folder = m_set.displayFolder();
    for (const SoundSlot &slot : soundSlots()) {
        if (!HasFile(slot))
            continue;
        SlotReport &r = report.slots[slot.Index];
        const SoundSet::File where = m_set.file(slot);
        r.path = where.path;
        r.caseDiffers = where.caseDiffers;
        const SoundFile file = SoundFile::read(where.path);
        r.problem = file.problem();
        r.sound = file.sound();
        r.durationMs = file.durationMs();
        r.declaredMs = file.declaredMs();

        const auto add = [&](Finding::Severity severity, const QString &what) {
            report.findings << Finding{slot.Index, severity, QStringLiteral("%1 — %2").arg(slotLabel(slot, r), what)};
        };
        if (!file.isPlayable()) {
            add(Finding::Severity::Error, file.problemText());
            continue;
        }
        const int room = conditions.extraDelayMs + slot.RecordWindowMs;
        if (r.durationMs > room)
            add(Finding::Severity::Warning,
                QStringLiteral("звук длится %1 с, а на запись отведено %2 с: конец будет обрезан")
                    .arg(seconds(r.durationMs), seconds(room)));
    }
    return report;
}
