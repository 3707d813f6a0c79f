/*
 * Opens captures that keep the source's channels apart, through PulseCapture's all-channel mode.
 */
#include "PulseChannelInput.h"

#include "PulseCapture.h"

PulseChannelInput::PulseChannelInput(QString source)
    : m_source(std::move(source))
{
}

std::unique_ptr<ChannelInput::Capture> PulseChannelInput::listen(QString &whyNot)
{
    return PulseCapture::openAllChannels(m_source, whyNot);
}
