// The set's side of the comparison: which slots hold one sound, and which
// different sounds score too alike for verify to tell apart.

#include "SoundMatch.h"

#include "MatchAnalysis.h"
#include "MatchHeard.h"
#include "MatchPicture.h"
#include "MatchPrint.h"

#include <algorithm>
#include <cmath>

using namespace match;

namespace {

// Near-copies: no longer apart than this, and so alike after the best
// small shift and one gain that what is left is this far below the sound.
constexpr int CopyLengthMs = 20;
constexpr int CopyShiftMs = 20;
constexpr double CopyResidueDb = -20;
// How likeness() hears a sound: it starts this many frames into what was
// heard (after silence), and may be found from EarlyFrames before that to
// LateFrames after, as verify looks for it.
constexpr int EarlyFrames = 4;
constexpr int LateFrames = 30;
constexpr int PlayedAtFrame = 10;
// Verify listens this long after a slot's recording window.
constexpr int HeardAfterFrames = 40;

} // namespace

bool SoundMatch::nearCopies(const Print &a, const Print &b) const
{
    if (a.samples == b.samples)
        return true;
    const long na = long(a.samples.size());
    const long nb = long(b.samples.size());
    if (std::abs(na - nb) > long(AnalysisRate) * CopyLengthMs / 1000 || na == 0 || nb == 0)
        return false;
    const long reach = long(AnalysisRate) * CopyShiftMs / 1000;
    double bestCross = 0;
    long bestShift = 0;
    for (long shift = -reach; shift <= reach; ++shift) {
        double cross = 0;
        for (long i = std::max(0L, -shift); i < na && i + shift < nb; ++i)
            cross += double(a.samples[std::size_t(i)]) * b.samples[std::size_t(i + shift)];
        if (cross > bestCross) {
            bestCross = cross;
            bestShift = shift;
        }
    }
    double aa = 0;
    double bb = 0;
    for (long i = std::max(0L, -bestShift); i < na && i + bestShift < nb; ++i) {
        aa += double(a.samples[std::size_t(i)]) * a.samples[std::size_t(i)];
        bb += double(b.samples[std::size_t(i + bestShift)]) * b.samples[std::size_t(i + bestShift)];
    }
    if (aa <= 0 || bb <= 0)
        return false;
    // What is left of a after the best gain on b, against a.
    const double residue = 1 - bestCross * bestCross / (aa * bb);
    return 10 * std::log10(std::max(residue, 1e-12)) <= CopyResidueDb;
}

SoundMatch::Heard SoundMatch::heardAs(int slot) const
{
    // The slot's sound as verify hears it: after some silence, and as long
    // after it as verify listens for a late start.
    // The device holds no more of it than the slot's window.
    const Print &played = *m_prints[std::size_t(slot)];
    const int window = slotAt(slot).RecordWindowMs / FrameMs;
    const int frames = PlayedAtFrame + window + HeardAfterFrames;
    std::vector<double> levels(std::size_t(frames) * Bands, NothingDb);
    for (int f = 0; f < std::min(played.frames, window + PadFrames); ++f)
        for (int band = 0; band < Bands; ++band)
            levels[cell(PlayedAtFrame + f, band)] = played.at(f, band);
    return Heard(levels, frames, Bands);
}

double SoundMatch::scoreAs(const Heard &heard, int slot) const
{
    const Print &sound = *m_prints[std::size_t(slot)];
    if (sound.frames < 2 || heard.live.empty())
        return -1;
    const Picture picture(sound, heard);
    // Every third start, then the best one's neighbours.
    double best = -1;
    int bestStart = PlayedAtFrame;
    for (int start = PlayedAtFrame - EarlyFrames; start <= PlayedAtFrame + LateFrames; start += 3) {
        const double score = correlate(picture, heard, start);
        if (score > best) {
            best = score;
            bestStart = start;
        }
    }
    for (int start = bestStart - 2; start <= bestStart + 2; ++start)
        best = std::max(best, correlate(picture, heard, start));
    return best;
}

SoundMatch::SoundMatch(const Sounds &sounds)
{
    m_class.fill(-1);
    m_group.fill(-1);
    for (const SoundSlot &slot : soundSlots()) {
        const auto &sound = sounds[slot.Index];
        if (!sound || sound->samples.empty() || sound->rate <= 0)
            continue;
        DecodedSound padded;
        padded.rate = sound->rate;
        const auto pad = std::size_t(std::lround(double(sound->rate) * PadFrames * FrameMs / 1000));
        padded.samples.assign(pad, 0.0f);
        padded.samples.insert(padded.samples.end(), sound->samples.begin(), sound->samples.end());
        padded.samples.insert(padded.samples.end(), pad, 0.0f);
        m_prints[slot.Index] = std::make_unique<Print>(padded, false);
        // Near-copies are told by the sound itself.
        m_prints[slot.Index]->samples = Print(*sound, true).samples;
        m_pooled[slot.Index] = std::make_unique<Print>(m_prints[slot.Index]->pooled());
        if (m_prints[slot.Index]->toneShare() >= ToneShare)
            m_held[slot.Index] = std::make_unique<Print>(m_prints[slot.Index]->held(HeldFallDbPerFrame));
        m_class[slot.Index] = slot.Index;
    }
    for (auto &row : m_likeness)
        row.fill(0);
    // Each sound scored as heard against every other one, both ways round.
    std::array<std::array<double, SlotCount>, SlotCount> as{};
    for (int a = 0; a < SlotCount; ++a) {
        if (m_class[std::size_t(a)] != a)
            continue;
        const Heard heard = heardAs(a);
        for (int b = 0; b < SlotCount; ++b) {
            if (b != a && m_class[std::size_t(b)] == b)
                as[std::size_t(a)][std::size_t(b)] = scoreAs(heard, b);
        }
    }
    for (int a = 0; a < SlotCount; ++a) {
        if (m_class[std::size_t(a)] != a)
            continue;
        m_likeness[std::size_t(a)][std::size_t(a)] = 1;
        for (int b = a + 1; b < SlotCount; ++b) {
            if (m_class[std::size_t(b)] != b)
                continue;
            const double like = std::max(as[std::size_t(a)][std::size_t(b)], as[std::size_t(b)][std::size_t(a)]);
            m_likeness[std::size_t(a)][std::size_t(b)] = m_likeness[std::size_t(b)][std::size_t(a)] = like;
        }
    }
    // Near-copies among the sounds that score alike; a copy is one sound
    // with the first slot holding it.
    for (int a = 0; a < SlotCount; ++a) {
        if (m_class[std::size_t(a)] != a)
            continue;
        for (int b = a + 1; b < SlotCount; ++b) {
            if (m_class[std::size_t(b)] == b && m_likeness[std::size_t(a)][std::size_t(b)] >= AlikeScore
                && nearCopies(*m_prints[std::size_t(a)], *m_prints[std::size_t(b)]))
                m_class[std::size_t(b)] = a;
        }
    }
    // A slot whose sound copies a copy is one sound with the first.
    for (int s = 0; s < SlotCount; ++s) {
        if (m_class[std::size_t(s)] >= 0)
            m_class[std::size_t(s)] = m_class[std::size_t(m_class[std::size_t(s)])];
    }
    // Groups of different sounds too alike, joined where they meet.
    for (int a = 0; a < SlotCount; ++a) {
        for (int b = a + 1; b < SlotCount; ++b) {
            if (m_class[std::size_t(a)] < 0 || m_class[std::size_t(b)] < 0 || sameSound(a, b)
                || likeness(a, b) < AlikeScore)
                continue;
            const int ga = m_group[std::size_t(a)] >= 0 ? m_group[std::size_t(a)] : a;
            const int gb = m_group[std::size_t(b)] >= 0 ? m_group[std::size_t(b)] : b;
            const int joined = std::min(ga, gb);
            for (int s = 0; s < SlotCount; ++s) {
                const int g = m_group[std::size_t(s)] >= 0 ? m_group[std::size_t(s)] : s;
                if (g == ga || g == gb || s == a || s == b)
                    m_group[std::size_t(s)] = joined;
            }
        }
    }
    // Copies of a sound in a group are in it too.
    for (int s = 0; s < SlotCount; ++s) {
        if (m_class[std::size_t(s)] >= 0 && m_group[std::size_t(m_class[std::size_t(s)])] >= 0)
            m_group[std::size_t(s)] = m_group[std::size_t(m_class[std::size_t(s)])];
    }
}

SoundMatch::~SoundMatch() = default;

bool SoundMatch::sameSound(int a, int b) const
{
    if (a < 0 || b < 0 || a >= SlotCount || b >= SlotCount)
        return false;
    return m_class[std::size_t(a)] >= 0 && m_class[std::size_t(a)] == m_class[std::size_t(b)];
}

bool SoundMatch::tooAlike(int a, int b) const
{
    if (a < 0 || b < 0 || a >= SlotCount || b >= SlotCount || sameSound(a, b))
        return false;
    return m_group[std::size_t(a)] >= 0 && m_group[std::size_t(a)] == m_group[std::size_t(b)];
}

std::vector<std::vector<int>> SoundMatch::alikeGroups() const
{
    std::vector<std::vector<int>> groups;
    for (int s = 0; s < SlotCount; ++s) {
        if (m_group[std::size_t(s)] != s)
            continue;
        std::vector<int> group;
        for (int t = 0; t < SlotCount; ++t) {
            if (m_group[std::size_t(t)] == s)
                group.push_back(t);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

double SoundMatch::likeness(int a, int b) const
{
    if (a < 0 || b < 0 || a >= SlotCount || b >= SlotCount || m_class[std::size_t(a)] < 0 || m_class[std::size_t(b)] < 0)
        return 0;
    return m_likeness[std::size_t(m_class[std::size_t(a)])][std::size_t(m_class[std::size_t(b)])];
}
