#pragma once

#include "SoundOutput.h"

#include <memory>

// Plays sounds on the computer's default output: through the sound server
// (PulseAudio or PipeWire) with every start placed on its moment by the
// stream's timing, or, with no server, straight to the sound card through
// SDL. The sound runs on the output's own thread, so a blocking wait of the
// window's thread never starves it. A file that cannot be played gives a
// short alert tone of our own instead; with no output at all there is one
// warning on stderr and then silence.
class LocalPlayer final : public SoundOutput
{
public:
    LocalPlayer();
    ~LocalPlayer() override;

    LocalPlayer(const LocalPlayer &) = delete;
    LocalPlayer &operator=(const LocalPlayer &) = delete;

    bool hasOutput() override;
    bool isOutputAlive() override;
    void PlayLocally(const QString &path) override;
    void playAt(std::shared_ptr<const DecodedSound> sound, TimePoint at) override;
    void stop() override;
    std::chrono::microseconds outputLatency() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
