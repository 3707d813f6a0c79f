/*
 * Writes the sounds of the slots as WAV files and describes them in report.json. write() goes
 * through the slots in order, clears away stale files, writes each sound and collects its entry,
 * and saves the report last. The first failure stops it with a reason in error; WAV files written
 * until then stay, and so does an earlier report.
 */
#include "Dump.h"

#include "SlotStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Padded to two digits: slot 3 gives "slot_03.wav". The path on disk and the name in the report
// both come from here.
QString slotFileName(int slot)
{
    return QStringLiteral("slot_%1.wav").arg(slot, 2, 10, QLatin1Char('0'));
}

struct Levels
{
    double peak = 0;
    double rms = 0;
};

// Full scale is 1.
Levels levelsOf(const std::vector<std::int16_t> &sound)
{
    Levels levels;
    double squares = 0;
    for (const std::int16_t sample : sound) {
        // A sample of -32768 becomes exactly -1 and 32767 stays just below 1, so a peak never
        // exceeds 1.
        const double x = sample / 32768.0;
        levels.peak = std::max(levels.peak, std::abs(x));
        squares += x * x;
    }
    // An empty sound keeps an RMS of 0 instead of dividing by zero.
    if (!sound.empty())
        levels.rms = std::sqrt(squares / double(sound.size()));
    return levels;
}

// Four decimals are far finer than any judgement made of a level.
double rounded(double level)
{
    // For example, 0.123456 becomes 1234.56, then 1235, then 0.1235.
    return std::round(level * 1e4) / 1e4;
}

bool writeWav(const QString &path, const std::vector<std::int16_t> &sound, int rate, std::string &error)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) {
        // There is no handle to ask after a failed open, and with a null one sf_strerror() tells
        // of the last error outside any file.
        error = path.toStdString() + ": " + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t written = sf_write_short(file, sound.data(), sf_count_t(sound.size()));
    // Closed before the result is judged, so the handle is released after a short write too. A
    // failed close counts as a failed write.
    const bool closed = sf_close(file) == 0;
    if (written != sf_count_t(sound.size()) || !closed) {
        error = path.toStdString() + ": write failed";
        return false;
    }
    return true;
}

// Null says that no byte came, which a 0 could not: that is a valid time.
QJsonValue microsecondsOrNull(const std::optional<std::chrono::microseconds> &at)
{
    return at ? QJsonValue(qint64(at->count())) : QJsonValue(QJsonValue::Null);
}

} // namespace

Dump::Dump(const std::string &folder, std::vector<std::string> arguments)
    : m_folder(QString::fromStdString(folder))
    , m_arguments(std::move(arguments))
{
    // Makes the folder itself with any missing parents, and succeeds if it is already there.
    if (!m_folder.mkpath(QStringLiteral(".")))
        throw std::runtime_error("cannot create the dump folder " + folder);
}

bool Dump::write(const SlotStore &slots, int rate, bool heard, const ByteLog::Summary &bytes,
                 std::string &error) const
{
    QJsonArray slotEntries;
    for (int slot = 0; slot < SlotStore::SlotCount; ++slot) {
        const QString wav = m_folder.filePath(slotFileName(slot));
        const auto &recording = slots.recording(slot);
        // Has to come before empty slots are skipped, or their old files would stay. A recording
        // without sound loses its old file as well but still gets an entry, with null for the file
        // and the levels.
        if (!recording || !recording->sound)
            QFile::remove(wav);
        if (!recording)
            continue;

        QJsonObject entry{
            {QStringLiteral("slot"), slot},
            {QStringLiteral("start_us"), qint64(recording->start.count())},
            {QStringLiteral("length_ms"), double(recording->length.count()) / 1000.0},
        };
        if (recording->sound) {
            if (!writeWav(wav, *recording->sound, rate, error))
                return false;
            const Levels levels = levelsOf(*recording->sound);
            entry.insert(QStringLiteral("file"), slotFileName(slot));
            entry.insert(QStringLiteral("frames"), qint64(recording->sound->size()));
            entry.insert(QStringLiteral("peak"), rounded(levels.peak));
            entry.insert(QStringLiteral("rms"), rounded(levels.rms));
        } else {
            entry.insert(QStringLiteral("file"), QJsonValue::Null);
            entry.insert(QStringLiteral("frames"), 0);
            entry.insert(QStringLiteral("peak"), QJsonValue::Null);
            entry.insert(QStringLiteral("rms"), QJsonValue::Null);
        }
        slotEntries.append(entry);
    }

    QJsonObject commands;
    for (const auto &[name, count] : bytes.commands)
        commands.insert(QString::fromStdString(name), qint64(count));
    QJsonArray arguments;
    for (const std::string &argument : m_arguments)
        arguments.append(QString::fromStdString(argument));
    const QJsonObject report{
        {QStringLiteral("rate"), rate},
        {QStringLiteral("heard"), heard},
        {QStringLiteral("slots"), slotEntries},
        {QStringLiteral("bytes"),
         QJsonObject{
             {QStringLiteral("count"), qint64(bytes.bytes)},
             {QStringLiteral("first_us"), microsecondsOrNull(bytes.first)},
             {QStringLiteral("last_us"), microsecondsOrNull(bytes.last)},
             {QStringLiteral("commands"), commands},
         }},
        {QStringLiteral("arguments"), arguments},
    };

    // Whoever reads the report never sees half of one.
    QSaveFile file{m_folder.filePath(QStringLiteral("report.json"))};
    // Each step runs only if the one before it succeeded. commit() is what puts the new report in
    // place, so after a failed write an earlier report.json is left as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument{report}.toJson()) < 0 || !file.commit()) {
        error = "cannot write " + file.fileName().toStdString() + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}
