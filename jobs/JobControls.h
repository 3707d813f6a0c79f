#pragma once

#include <QString>

// What a job needs of the window: the control lock, the gauge, the extra
// delay field and one question to the operator.
class JobControls
{
public:
    virtual ~JobControls() = default;

    virtual void DisableSndBtn() = 0;
    virtual void EnableSndBtn() = 0;
    virtual void setGauge(int percent) = 0;
    virtual void setGaugeVisible(bool visible) = 0;
    // The text of the extra-delay field as it stands, unchecked.
    virtual QString delayText() const = 0;
    // Shows the sound-set check's findings; true when the operator goes on.
    virtual bool confirmSoundSetProblems(const QString &report) = 0;
};
