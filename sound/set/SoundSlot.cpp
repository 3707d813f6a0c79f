/*
 * Holds the fixed table of sound slots and the few rules for reading it. Callers take the whole
 * table or one row, then pass the row or its file name to the helpers for the button's position
 * and the file's path. Rows must stay in Index order, because slotAt picks by position and does
 * not look at Index. The table is constant, so the references handed out stay valid for the whole
 * run.
 */
#include "SoundSlot.h"

#include <stdexcept>

namespace {

// clang-format off
constexpr std::array<SoundSlot, SlotCount> Slots{{
    { 0, "SpeedButton1",  "Резерв",                     "1",                          552,  700, 2},
    { 1, "SpeedButton2",  "Рычание",                    "sounds\\01_Glowl.wav",       584,  700, 2},
    { 2, "SpeedButton3",  "Выстрел",                    "sounds\\02_fire.wav",          8,  700, 2},
    { 3, "SpeedButton4",  "\"Перегретый\" выстрел",     "sounds\\03_hotfire.wav",      32,  700, 2},
    { 4, "SpeedButton5",  "Осечка",                     "sounds\\04_Misfire.wav",      56,  700, 2},
    { 5, "SpeedButton6",  "Промах",                     "sounds\\05_miss.wav",         80,  700, 2},
    { 6, "SpeedButton7",  "Смена режима",               "sounds\\06_regim.wav",       104,  700, 2},
    { 7, "SpeedButton8",  "Секунды",                    "sounds\\07_Ticker.wav",      488,  700, 2},
    { 8, "SpeedButton9",  "Начало игры",                "sounds\\08_start.wav",       176, 3000, 8},
    { 9, "SpeedButton10", "Конец игры",                 "sounds\\09_GameOver.wav",    200, 3000, 8},
    {10, "SpeedButton11", "Ранение",                    "sounds\\10_hit.wav",         224, 1500, 4},
    {11, "SpeedButton12", "Аптечка",                    "sounds\\11_medic.wav",       248, 1500, 4},
    {12, "SpeedButton13", "+ Патроны",                  "sounds\\12_ammo.wav",        272, 1500, 4},
    {13, "SpeedButton14", "Перезаряд (начало)",         "sounds\\13_StartReload.wav", 128, 1500, 4},
    {14, "SpeedButton15", "Перезаряд (конец)",          "sounds\\14_EndReload.wav",   152, 1500, 4},
    {15, "SpeedButton16", "Последняя обойма",           "sounds\\15_LastClip.wav",    296, 1500, 4},
    {16, "SpeedButton17", "Терминатор",                 "sounds\\16_Terminator.wav",  512, 1500, 4},
    {17, "SpeedButton18", "Акумул. в норме",            "sounds\\17_AkumGood.wav",    416, 1500, 4},
    {18, "SpeedButton19", "Акумул. разряжен",           "sounds\\18_AkumBad.wav",     440, 1500, 4},
    {19, "SpeedButton20", "Ошибка датчика",             "sounds\\19_Error.wav",       464, 1500, 4},
    {20, "SpeedButton21", "Аномалия",                   "sounds\\20_Anomal.wav",      320, 1500, 4},
    {21, "SpeedButton22", "Радиация",                   "sounds\\21_Radiation.wav",   344, 1500, 4},
    {22, "SpeedButton23", "Деактивация бомбы",          "sounds\\22_BombDeact.wav",   368, 1500, 4},
    {23, "SpeedButton24", "Захват базы",                "sounds\\23_Point.wav",       392, 1500, 4},
    {24, "SpeedButton25", "Зомби",                      "sounds\\24_Zombi.wav",       560, 1500, 4},
    {25, "SpeedButton26", "Последний герой",            "sounds\\25_LastHero.wav",    536, 1500, 4},
}};
// clang-format on

} // namespace

const std::array<SoundSlot, SlotCount> &soundSlots()
{
    return Slots;
}

const SoundSlot &slotAt(int index)
{
    // Checked before the cast, which would turn -1 into a huge unsigned value; the array's
    // operator[] does no check of its own. Valid values are 0 to 25.
    if (index < 0 || index >= SlotCount)
        throw std::out_of_range("slot index out of range");
    return Slots[static_cast<std::size_t>(index)];
}

int SlotLeft(const SoundSlot &slot)
{
    // Slot 0 sits apart at 426, well right of the column that ends at 30 + 160 = 190, so its Top
    // of 552 does not clash with the buttons at 536 and 560.
    return slot.Index == 0 ? ReserveButtonLeft : SlotButtonLeft;
}

bool HasFile(const SoundSlot &slot)
{
    // Slot 0 is the one row with this marker. localSoundPath would make an ordinary path ending in
    // /1 of it, so ask here first.
    return slot.fileName() != QLatin1String("1");
}

QString localSoundPath(const QString &fileName, const QDir &base)
{
    QString local = fileName;
    // Outside Windows a backslash is an ordinary character in a file name, so it is turned first:
    // sounds\02_fire.wav with base /data gives /data/sounds/02_fire.wav.
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(base.absoluteFilePath(local));
}
