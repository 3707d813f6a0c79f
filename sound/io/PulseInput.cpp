/*
 * Opens mono captures of the source through PulseCapture, which explains failures in whyNot.
 */
#include "PulseInput.h"

#include "PulseCapture.h"

PulseInput::PulseInput(QString source)
    : m_source(std::move(source))
{
}

std::unique_ptr<SoundInput::Capture> PulseInput::listen(QString &whyNot)
{
    return PulseCapture::open(m_source, whyNot);
}
