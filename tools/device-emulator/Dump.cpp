#include "Dump.h"

#include "SlotStore.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace {

std::string slotFileName(int slot)
{
    char name[32];
    std::snprintf(name, sizeof name, "slot_%02d.wav", slot);
    return name;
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
        const double x = sample / 32768.0;
        levels.peak = std::max(levels.peak, std::abs(x));
        squares += x * x;
    }
    if (!sound.empty())
        levels.rms = std::sqrt(squares / double(sound.size()));
    return levels;
}

bool writeWav(const std::filesystem::path &path, const std::vector<std::int16_t> &sound, int rate,
              std::string &error)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = path.string() + ": " + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t written = sf_write_short(file, sound.data(), sf_count_t(sound.size()));
    const bool closed = sf_close(file) == 0;
    if (written != sf_count_t(sound.size()) || !closed) {
        error = path.string() + ": write failed";
        return false;
    }
    return true;
}

std::string microsecondsOrNull(const std::optional<std::chrono::microseconds> &at)
{
    return at ? std::to_string(at->count()) : std::string("null");
}

} // namespace

Dump::Dump(const std::string &folder)
    : m_folder(folder)
{
    std::error_code code;
    std::filesystem::create_directories(m_folder, code);
    if (code || !std::filesystem::is_directory(m_folder))
        throw std::runtime_error("cannot create the dump folder " + folder
                                 + (code ? ": " + code.message() : std::string()));
}

bool Dump::write(const SlotStore &slots, int rate, bool heard, const ByteLog::Summary &bytes,
                 std::string &error) const
{
    std::string report = "{\n";
    report += "  \"rate\": " + std::to_string(rate) + ",\n";
    report += std::string("  \"heard\": ") + (heard ? "true" : "false") + ",\n";
    report += "  \"slots\": [";
    bool firstSlot = true;
    for (int slot = 0; slot < SlotStore::SlotCount; ++slot) {
        const std::filesystem::path wav = m_folder / slotFileName(slot);
        const auto &recording = slots.recording(slot);
        if (!recording || !recording->sound) {
            std::error_code ignored;
            std::filesystem::remove(wav, ignored);
        }
        if (!recording)
            continue;

        char line[512];
        std::snprintf(line, sizeof line, "%s\n    {\"slot\": %d, \"start_us\": %lld, \"length_ms\": %.3f", firstSlot ? "" : ",",
                      slot, static_cast<long long>(recording->start.count()), double(recording->length.count()) / 1000.0);
        report += line;
        firstSlot = false;
        if (recording->sound) {
            if (!writeWav(wav, *recording->sound, rate, error))
                return false;
            const Levels levels = levelsOf(*recording->sound);
            std::snprintf(line, sizeof line, ", \"file\": \"%s\", \"frames\": %zu, \"peak\": %.4f, \"rms\": %.4f}",
                          slotFileName(slot).c_str(), recording->sound->size(), levels.peak, levels.rms);
        } else {
            std::snprintf(line, sizeof line, ", \"file\": null, \"frames\": 0, \"peak\": null, \"rms\": null}");
        }
        report += line;
    }
    report += firstSlot ? "],\n" : "\n  ],\n";

    report += "  \"bytes\": {\"count\": " + std::to_string(bytes.bytes) + ", \"first_us\": "
              + microsecondsOrNull(bytes.first) + ", \"last_us\": " + microsecondsOrNull(bytes.last)
              + ", \"commands\": {";
    bool firstCommand = true;
    // Command names are the device's own plain words; nothing to escape.
    for (const auto &[name, count] : bytes.commands) {
        report += (firstCommand ? "\"" : ", \"") + name + "\": " + std::to_string(count);
        firstCommand = false;
    }
    report += "}}\n}\n";

    const std::filesystem::path path = m_folder / "report.json";
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = "cannot write " + path.string();
        return false;
    }
    const bool written = std::fwrite(report.data(), 1, report.size(), file) == report.size();
    if (std::fclose(file) != 0 || !written) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}
