#pragma once

#include "StartPlacement.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// What the output plays, frame by frame, at the output's rate: silence, or
// one sound from the frame it was placed on. Frames are counted from the
// stream's start, so any stretch can be written again (a replaced sound's
// queued tail) and comes out the same.
//
// Every play request first cuts what plays and takes a ticket; the sound it
// asked for is offered later under that ticket (once decoded) and is taken
// only while no newer request came in. The owner guards the schedule with the
// output's own lock, so the check and the start are one step: an older sound
// can never start after a newer request.
class SoundSchedule final
{
public:
    using TimePoint = StartPlacement::TimePoint;
    using Samples = std::shared_ptr<const std::vector<float>>;

    explicit SoundSchedule(int rate);

    int rate() const { return m_placement.rate(); }

    // Silence from now on; a sound waiting for its moment is dropped. The
    // ticket a request made now offers its sound under.
    std::uint64_t cut();

    // Starts `samples` with its first frame on `at`, or as soon as possible
    // without it, if `ticket` is the newest; false when a newer request has
    // come in since.
    bool offer(std::uint64_t ticket, const Samples &samples, std::optional<TimePoint> at);

    // Fills frames [first, first + out.size()), the first of which reaches
    // the output at `firstAt`; a waiting sound is placed when its moment
    // falls in them.
    void render(std::span<float> out, std::int64_t first, TimePoint firstAt);

private:
    StartPlacement m_placement;
    std::uint64_t m_newest = 0;
    Samples m_sound;
    std::optional<TimePoint> m_at;
    std::optional<std::int64_t> m_startFrame;
};
