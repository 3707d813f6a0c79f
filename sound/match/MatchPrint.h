#pragma once

#include "MatchAnalysis.h"

#include <vector>

// A sound as the comparison sees it.
struct SoundMatch::Print
{
    int frames = 0;
    int bands = match::Bands;
    // Frame by frame, each band's level in dB.
    std::vector<double> db;
    // Each band's loudest frame.
    std::vector<double> bandTop;
    double peakDb = match::NothingDb;
    double floorDb = match::NothingDb;
    // Frame by frame, the power of the band.
    std::vector<double> levels;
    // The frames that are a gap in the capture (digital silence, see
    // MatchPrint.cpp); empty when there is none.
    std::vector<bool> gaps;
    // The sound at the analysis rate, kept for telling near-copies.
    std::vector<float> samples;

    Print(const DecodedSound &sound, bool keepSamples);
    // The same sound in pooled bands and frames (see poolMap()).
    Print pooled() const;
    // The same sound with no band falling faster than fallDb a frame.
    Print held(double fallDb) const;
    // The share of the power that lies, frame by frame, in the loudest band
    // and the two either side of it: near 1 for a tone.
    double toneShare() const;

    double at(int f, int b) const { return db[std::size_t(f) * std::size_t(bands) + std::size_t(b)]; }

    bool isGap(int f) const { return !gaps.empty() && gaps[std::size_t(f)]; }
    // How far the loudest frame stands over the quietest 50 ms (with no gap
    // in them) once gainDb, frame by frame, is taken out of both.
    double riseDb(const std::vector<double> &gainDb) const;

private:
    // Holds every band to falling at most fallDb a frame; bandTop follows.
    void limitFall(double fallDb);
    // The quietest 50 ms as a sine's peak, gainDb (if any) taken out.
    double quietestDb(const std::vector<double> &gainDb) const;
};
