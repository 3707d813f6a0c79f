#pragma once

#include "OutputStream.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// The output straight to the first sound card through SDL's ALSA driver,
// for a machine with no sound server. ALSA through SDL tells no latency, so
// a sound starts with the buffer being filled when it is asked for, with no
// finer placement.
class SdlStream final : public OutputStream
{
public:
    // Null, with why not, when there is no card or it cannot be opened.
    static std::unique_ptr<SdlStream> open(QString &whyNot);
    ~SdlStream() override;

    SdlStream(const SdlStream &) = delete;
    SdlStream &operator=(const SdlStream &) = delete;

    int rate() const override { return m_rate; }
    void change(const std::function<void(SoundSchedule &)> &edit) override;
    std::chrono::microseconds latency() override { return std::chrono::microseconds{0}; }
    bool isAlive() override;

private:
    SdlStream() = default;
    bool connect(QString &whyNot);
    static void fill(void *self, std::uint8_t *stream, int length);

    bool m_audioInit = false;
    std::uint32_t m_device = 0;
    int m_rate = 0;
    std::optional<SoundSchedule> m_schedule;
    std::int64_t m_frame = 0;
};
