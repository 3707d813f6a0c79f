#pragma once

#include "DecodedSound.h"

#include <QList>

// Which device of a gang each channel of a multichannel input hears, from
// what each channel heard while each device played alone. A device is judged
// on the channel that heard it loudest (a Y-cable feeds two); a channel at
// CrosstalkDb or more below that is a neighbour's crosstalk, not the device.
// Devices heard on one channel play one after another; the others together.
class InputWiring final
{
public:
    // How loud a channel was while one device played.
    struct Level
    {
        double peakDb = -200;  // the loudest 10 ms
        double floorDb = -200; // the quietest 50 ms
    };
    struct Device
    {
        int channel = -1;     // judged on it; -1: heard on none
        QList<int> heardOn;   // every channel that hears it, the judged one too
    };

    static constexpr double CrosstalkDb = 30;
    // A channel hears a device whose loudest 10 ms reach this...
    static constexpr double HeardPeakDb = -50;
    // ...and stand this far over the channel's quietest 50 ms.
    static constexpr double HeardRiseDb = 10;

    // One channel's levels in what it heard.
    static Level levelOf(const DecodedSound &heard);
    // levels: per device, per channel.
    static QList<Device> decide(const QList<QList<Level>> &levels);
    // The devices (indices into devices) heard together in each round, in
    // order: no two judged on one channel, none heard on a channel another
    // of its round is judged on. Those heard on no channel are in none.
    static QList<QList<int>> rounds(const QList<Device> &devices);
};
