#pragma once

class Link;
class Waits;

// Makes the device play the shot slot in a fixed rhythm, so the operator can
// hear whether the recording took. No lock, no gauge, no pump point.
class PlaybackTest final
{
public:
    PlaybackTest(Link &link, Waits &waits);

    void btnTestClick();

private:
    void playShot();

    Link &m_link;
    Waits &m_waits;
};
