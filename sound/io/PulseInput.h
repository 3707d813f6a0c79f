#pragma once

#include "SoundInput.h"

// The computer's sound input through the sound server: its default source,
// or one named (as `pactl list sources short` shows them).
class PulseInput final : public SoundInput
{
public:
    explicit PulseInput(QString source = {});

    std::unique_ptr<Capture> listen(QString &whyNot) override;
    QString name() const override { return m_source; }

private:
    QString m_source;
};
