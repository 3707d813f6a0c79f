#pragma once

#include <vector>

// A microphone with automatic gain, as headsets and webcams have: it rides
// its gain towards TargetDb (the level over the last 20 ms), at most RangeDb
// up or down, falling within some 10 ms and rising RiseDbPerSecond; a 5-ms
// look-ahead keeps its peaks under full scale. Works on blocks as they are
// played, delaying them by the look-ahead.
class Microphone final
{
public:
    static constexpr double TargetDb = -20;
    static constexpr double RangeDb = 12;
    static constexpr double RiseDbPerSecond = 3;

    explicit Microphone(int rate);

    void process(std::vector<float> &block);

private:
    std::vector<float> m_ahead; // the look-ahead, oldest first
    double m_power = 0;
    double m_gainDb = 0;
    double m_powerStep = 0;
    double m_fallStep = 0;
    double m_riseStep = 0;
};
