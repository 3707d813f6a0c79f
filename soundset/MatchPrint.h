#pragma once

#include "MatchAnalysis.h"

#include <vector>

// A sound as the comparison sees it.
struct SoundMatch::Print
{
    int frames = 0;
    // Frame by frame, each band's level in dB.
    std::vector<double> db;
    // Each band's loudest frame.
    std::vector<double> bandTop;
    double peakDb = match::NothingDb;
    double floorDb = match::NothingDb;
    // The sound at the analysis rate, kept for telling near-copies.
    std::vector<float> samples;

    Print(const DecodedSound &sound, bool keepSamples);
};
