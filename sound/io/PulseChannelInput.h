#pragma once

#include "ChannelInput.h"

// The sound server's source (its default, or one named) with every channel
// it has, each kept apart.
class PulseChannelInput final : public ChannelInput
{
public:
    explicit PulseChannelInput(QString source = {});

    std::unique_ptr<Capture> listen(QString &whyNot) override;
    QString name() const override { return m_source; }

private:
    QString m_source;
};
