#pragma once

#include "Channel.h"
#include "Microphone.h"
#include "Room.h"
#include "Voice.h"

#include <atomic>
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
// the one playing, as the chip does. With a room or a microphone that rides
// its gain, the output runs without a break: the room's noise and the
// microphone's gain are there between sounds too, except while the device
// records (its line input does not hear the room).
class Mouth final
{
public:
    // rate: the recordings' rate (Ears::Rate); channel: what lies between
    // the chip and the computer's input. sink: where it plays, empty for the
    // default output; auxChannel: from 0, the one channel (auxK) of that
    // sink it plays into, as a cable into one input of several; -1: all.
    Mouth(int rate, const Channel &channel, std::string sink = {}, int auxChannel = -1);
    ~Mouth();

    Mouth(const Mouth &) = delete;
    Mouth &operator=(const Mouth &) = delete;

    // Mono samples at the recordings' rate; returns at once. seed: the
    // voice's hiss for this sound.
    void play(std::vector<std::int16_t> sound, unsigned seed);
    // While the device gets ready to record or records, the room is not
    // played: it would be recorded with the sound.
    void setListening(bool listening) { m_listening = listening; }

private:
    struct Sound
    {
        std::vector<std::int16_t> samples;
        unsigned seed = 0;
    };

    // The speaker alone: a stream that plays each sound and falls silent.
    void speak();
    // The room and the microphone: a stream that never stops.
    void flow();
    bool open();
    void close();
    // Writes the sound a piece at a time; false when a newer one came in.
    bool say(const std::vector<float> &sound);
    bool write(const std::vector<float> &piece);
    std::optional<Sound> takeNext();
    bool newerWaiting();
    bool stopping();
    void complainOnce(const std::string &what);

    const int m_rate;
    const Channel m_channel;
    const std::string m_sink;
    const int m_auxChannel;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Sound> m_next;
    bool m_stopping = false;
    std::atomic<bool> m_listening{false};

    // Owned by the thread.
    const std::optional<Voice> m_voice;
    std::optional<Room> m_room;
    std::optional<Microphone> m_microphone;
    pa_simple *m_stream = nullptr;
    bool m_complained = false;

    std::thread m_thread;
};
