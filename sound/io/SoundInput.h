#pragma once

#include "DecodedSound.h"

#include <QString>

#include <chrono>
#include <memory>

// Where the computer hears the device: its sound input (a microphone by the
// device's speaker, or a cable from the device's output). Listening runs
// from listen() until the capture is dropped, without a break, so a stretch
// of it is cut out afterwards by time instead of by starting and stopping.
class SoundInput
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // One spell of listening; it ends when the object goes.
    class Capture
    {
    public:
        virtual ~Capture() = default;
        // False once the input has failed (the server went, the source was
        // taken away): nothing more is heard.
        virtual bool isAlive() const = 0;
        // Whether the times given to the samples have settled: a new
        // input's first timing figures can be far off.
        virtual bool isSettled() const = 0;
        // Whether everything that reached the input before `until` has
        // come in.
        virtual bool hasHeard(TimePoint until) const = 0;
        // What reached the input over [from, to), mono at the capture's own
        // rate; silence where nothing was heard.
        virtual DecodedSound heard(TimePoint from, TimePoint to) const = 0;
        // The source actually listened to, as the sound server names it
        // (the default resolved); empty where there is no such name.
        virtual QString sourceName() const { return {}; }
    };

    virtual ~SoundInput() = default;

    // Starts listening; null, with why not (for a log), when nothing can be
    // heard.
    virtual std::unique_ptr<Capture> listen(QString &whyNot) = 0;
    // The input as the operator named it; empty for the system's default.
    virtual QString name() const = 0;
};
