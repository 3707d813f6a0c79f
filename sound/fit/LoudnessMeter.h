#pragma once

#include <cstddef>
#include <memory>
#include <span>

// Loudness after EBU R128 (through libebur128) and the true peak of a mono
// sound, so the sounds of a set can be brought to one loudness and kept
// under one ceiling.
class LoudnessMeter final
{
public:
    // The integrated loudness is gated over 400-ms blocks: a sound shorter
    // than that has none (libebur128 says -inf). A shot of 150 ms is then
    // measured over one window as long as the sound itself, the same
    // K-weighted mean square without the gate.
    static constexpr int BlockMs = 400;

    // LUFS; -inf for silence or no samples.
    static double loudness(std::span<const float> samples, int rate);
    // The largest true (inter-sample) peak, 4x oversampled, as a linear
    // magnitude: 1 is 0 dBTP.
    static double truePeak(std::span<const float> samples, int rate);

    // The integrated loudness of a sound fed block after block, for one
    // too long to hold: what loudness() says of it whole, for any sound of
    // a block or more.
    class Stream final
    {
    public:
        explicit Stream(int rate);
        ~Stream();
        Stream(const Stream &) = delete;
        Stream &operator=(const Stream &) = delete;

        void add(const float *samples, std::size_t count);
        // LUFS; -inf for silence, no samples or a rate the meter refuses.
        double loudness() const;

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };
};
