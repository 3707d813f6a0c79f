/*
 * Plays one slot ten times over an open link: two plays each followed by a long gap, then eight
 * with short ones.
 */
#include "PlaybackTest.h"

#include "Commands.h"
#include "Link.h"
#include "RealTimeScope.h"
#include "SoundSlot.h"
#include "Waits.h"

namespace {
constexpr int LongGapMs = 600;
constexpr int ShortGapMs = 100;
constexpr int ShortPlays = 8;
} // namespace

PlaybackTest::PlaybackTest(Link &link, Waits &waits)
    : m_link(link)
    , m_waits(waits)
{
}

void PlaybackTest::btnTestClick()
{
    if (!m_link.isOpen())
        return;
    // Held until the method returns, so it spans all the sends and gaps below.
    const RealTimeScope realTime(m_waits);

    playShot();
    m_waits.wait(LongGapMs);
    playShot();
    m_waits.wait(LongGapMs);
    for (int i = 0; i < ShortPlays; ++i) {
        playShot();
        m_waits.wait(ShortGapMs);
    }
}

void PlaybackTest::playShot()
{
    m_link.SendUART(CmdPlay);
    m_link.SendUART(ShotSlot);
}
