#pragma once

class DeviceLink;
class Waits;

// Makes the device play the shot slot in a fixed rhythm, so the operator can
// hear whether the recording took. No lock, no gauge, no pump point.
class PlaybackTest final
{
public:
    PlaybackTest(DeviceLink &link, Waits &waits);

    void btnTestClick();

private:
    void playShot();

    DeviceLink &m_link;
    Waits &m_waits;
};
