/*
 * Gathers settings to keep and writes them together once no handler runs. Each setter parks its
 * value, replacing one still waiting, and calls keep(), which compares the parked values with the
 * stored ones and saves only on a difference.
 */
#include "WindowChoices.h"

#include "MessageBoxes.h"
#include "MessageTexts.h"
#include "RememberedChoices.h"

#include <utility>

WindowChoices::WindowChoices(RememberedChoices &choices, MessageBoxes &boxes, std::function<bool()> busy)
    : m_choices(choices)
    , m_boxes(boxes)
    , m_busy(std::move(busy))
{
}

void WindowChoices::keepDelay(int ms)
{
    m_delay = ms;
    keep();
}

void WindowChoices::keepPort(const QString &port)
{
    m_port = port;
    keep();
}

void WindowChoices::keepFolder(const QString &folder)
{
    m_folder = folder;
    keep();
}

void WindowChoices::keepVerifyAfterRecord(bool on)
{
    m_verifyAfter = on;
    keep();
}

void WindowChoices::keep()
{
    // The parked values stay set on this return, so the next keep() made outside a handler still
    // delivers them.
    if (m_busy())
        return;
    bool changed = false;
    // With 50 parked and 50 stored, changed stays false and save() is not called.
    if (m_delay && *m_delay != m_choices.extraDelayMs()) {
        m_choices.setExtraDelayMs(*m_delay);
        changed = true;
    }
    if (m_port && *m_port != m_choices.port()) {
        m_choices.setPort(*m_port);
        changed = true;
    }
    if (m_folder && *m_folder != m_choices.soundFolder()) {
        m_choices.setSoundFolder(*m_folder);
        changed = true;
    }
    if (m_verifyAfter && *m_verifyAfter != m_choices.verifyAfterRecord()) {
        m_choices.setVerifyAfterRecord(*m_verifyAfter);
        changed = true;
    }
    // Said once a run: the choices still hold until the program ends.
    if (changed && !m_choices.save() && !m_toldSettingsLost) {
        m_toldSettingsLost = true;
        m_boxes.showWarning(withFullStop(m_choices.failureText()));
    }
    m_verifyAfter.reset();
    m_delay.reset();
    m_port.reset();
    m_folder.reset();
}
