#pragma once

#include "Voice.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct pa_simple;

// The device's speaker: plays a slot's recording on the default output, on a
// thread of its own so the line is never kept waiting. A new sound cuts off
// the one playing, as the chip does.
class Mouth final
{
public:
    // voice: what the chip and speaker make of a recording at Ears' rate,
    // or nothing for playing it as it was heard.
    explicit Mouth(std::optional<Voice> voice);
    ~Mouth();

    Mouth(const Mouth &) = delete;
    Mouth &operator=(const Mouth &) = delete;

    // Mono samples at the given rate; returns at once. seed: the voice's
    // hiss for this sound.
    void play(std::vector<std::int16_t> sound, int rate, unsigned seed);

private:
    struct Sound
    {
        std::vector<std::int16_t> samples;
        int rate = 0;
        unsigned seed = 0;
    };

    void speak();
    bool open(int rate);
    void close();
    // Writes the sound a piece at a time; false when a newer one came in.
    bool say(const Sound &sound);
    bool newerWaiting();
    void complainOnce(const std::string &what);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Sound> m_next;
    bool m_stopping = false;

    // Owned by the thread.
    const std::optional<Voice> m_voice;
    pa_simple *m_stream = nullptr;
    int m_streamRate = 0;
    bool m_complained = false;

    std::thread m_thread;
};
