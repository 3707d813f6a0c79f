#pragma once

#include "SoundOutput.h"

#include <memory>

// Plays WAV files on the computer's default output through SDL2. The sound
// runs on SDL's own callback thread, so a blocking wait of the window's
// thread never starves it. A file that cannot be played gives a short alert
// tone of our own instead; with no audio device at all there is one warning
// on stderr and then silence.
class LocalPlayer final : public SoundOutput
{
public:
    LocalPlayer();
    ~LocalPlayer() override;

    LocalPlayer(const LocalPlayer &) = delete;
    LocalPlayer &operator=(const LocalPlayer &) = delete;

    bool hasOutput() override;
    void PlayLocally(const QString &path) override;
    void playAt(std::shared_ptr<const DecodedSound> sound, TimePoint at) override;
    void stop() override;
    std::chrono::microseconds outputLatency() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
