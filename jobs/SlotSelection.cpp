/*
 * Holds a job's slots as one bit per slot number, so they come out in table order however they
 * went in. Text from the operator is turned into bits by parsing, which gives a selection only
 * when the whole list is good. The listing, counting and text methods all go through slots(),
 * which drops slots without a file, while the weight and the subtraction work on the raw
 * selection.
 */
#include "SlotSelection.h"

#include <QStringList>

namespace {

// Slot 0 cannot be named in a list; only all() and of() can set its bit.
constexpr int FirstChosen = 1;
constexpr int LastChosen = SlotCount - 1;

std::optional<int> slotNumber(const QString &text)
{
    bool ok = false;
    const int slot = text.trimmed().toInt(&ok);
    if (!ok || slot < FirstChosen || slot > LastChosen)
        return std::nullopt;
    return slot;
}

} // namespace

SlotSelection SlotSelection::all()
{
    SlotSelection selection;
    // Slot 0's bit is set too, and isAll() needs it: a parsed "1-25" leaves it clear and so counts
    // as chosen slots, not the whole set.
    selection.m_slots.set();
    return selection;
}

SlotSelection SlotSelection::of(const QList<int> &slots)
{
    SlotSelection selection;
    for (int slot : slots) {
        if (slot >= 0 && slot < SlotCount)
            selection.m_slots.set(std::size_t(slot));
    }
    return selection;
}

std::optional<SlotSelection> SlotSelection::parse(const QString &text, QString &error)
{
    SlotSelection selection;
    // Empty parts are kept, so "", "3,,4" and "3," each yield an empty item and are refused below.
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString &item : items) {
        if (item.trimmed().isEmpty()) {
            error = QStringLiteral("пустой элемент в списке слотов «%1»").arg(text);
            return std::nullopt;
        }
        // A lone number gives one part that is both first and last, so it runs on as a range of
        // one. "-3" splits into an empty part and "3" and is refused.
        const QStringList ends = item.split(QLatin1Char('-'));
        if (ends.size() > 2 || ends.first().trimmed().isEmpty() || ends.last().trimmed().isEmpty()) {
            error = QStringLiteral("«%1» — не номер слота и не диапазон").arg(item.trimmed());
            return std::nullopt;
        }
        const std::optional<int> from = slotNumber(ends.first());
        const std::optional<int> to = slotNumber(ends.last());
        if (!from || !to) {
            error = QStringLiteral("нет слота «%1»: номер слота от 1 до 25")
                        .arg((from ? ends.last() : ends.first()).trimmed());
            return std::nullopt;
        }
        if (*from > *to) {
            error = QStringLiteral("диапазон «%1» идёт назад: пишите от меньшего номера к большему")
                        .arg(item.trimmed());
            return std::nullopt;
        }
        for (int slot = *from; slot <= *to; ++slot) {
            // Overlapping ranges are caught here as well: "3-5,4" fails at 4.
            if (selection.contains(slot)) {
                error = QStringLiteral("слот %1 указан дважды").arg(slot);
                return std::nullopt;
            }
            selection.m_slots.set(std::size_t(slot));
        }
    }
    return selection;
}

QList<int> SlotSelection::slots() const
{
    QList<int> chosen;
    for (const SoundSlot &slot : soundSlots()) {
        if (contains(slot.Index) && HasFile(slot))
            chosen << slot.Index;
    }
    return chosen;
}

int SlotSelection::positionOf(int slot) const
{
    // indexOf() gives -1 for a slot not chosen or without a file, which makes the position 0.
    return int(slots().indexOf(slot)) + 1;
}

int SlotSelection::weight() const
{
    int weight = 0;
    // Slots without a file count here, unlike in count(): the recording job adds the weight of
    // every chosen slot it passes, so its sum ends at exactly this total.
    for (const SoundSlot &slot : soundSlots())
        weight += contains(slot.Index) ? slot.ProgressWeight : 0;
    return weight;
}

QString SlotSelection::text() const
{
    QStringList numbers;
    for (int slot : slots())
        numbers << QString::number(slot);
    return numbers.join(QStringLiteral(", "));
}

QString SlotSelection::listText() const
{
    const QList<int> chosen = slots();
    QStringList items;
    for (qsizetype from = 0; from < chosen.size();) {
        qsizetype to = from;
        while (to + 1 < chosen.size() && chosen[to + 1] == chosen[to] + 1)
            ++to;
        // For 1, 2, 10, 11, 12 the first run spans 1 and stays "1,2"; the second spans 2 and
        // becomes "10-12".
        if (to - from >= 2) {
            items << QStringLiteral("%1-%2").arg(chosen[from]).arg(chosen[to]);
        } else {
            for (qsizetype i = from; i <= to; ++i)
                items << QString::number(chosen[i]);
        }
        from = to + 1;
    }
    return items.join(QLatin1Char(','));
}

SlotSelection SlotSelection::without(const SlotSelection &other) const
{
    SlotSelection left;
    left.m_slots = m_slots & ~other.m_slots;
    return left;
}
