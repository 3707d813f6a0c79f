#pragma once

#include "PulseInput.h"
#include "SlotSelection.h"
#include "VerifyReport.h"

#include <QJsonValue>
#include <QString>

#include <optional>

class Console;
class GangLink;
class SoundSet;
class Waits;

// The verify on the connected device, for verify and record --verify: the
// job with its own progress, then its verdicts for the operator and for
// --json.
class DeviceHearing final
{
public:
    explicit DeviceHearing(const QString &input);

    DeviceHearing(const DeviceHearing &) = delete;
    DeviceHearing &operator=(const DeviceHearing &) = delete;

    // Hears the chosen slots (every slot after any recording).
    void listen(GangLink &gang, Waits &waits, const SoundSet &set, Console &console, int delayMs,
                const SlotSelection &chosen = SlotSelection::all());
    // The verdicts, one line a slot (not with --json: they go into the
    // object), and their part of the exit code.
    int tell(Console &console, bool json) const;

    bool heard() const { return m_heard.has_value(); }
    // Why the verify did not start, when it refused by itself.
    const QString &refusal() const { return m_refusal; }
    // Per slot played its verdict and what it was made of; null when
    // nothing was heard.
    QJsonValue verdictsJson() const;
    QString inputName() const { return m_input.name(); }

private:
    PulseInput m_input;
    std::optional<VerifyReport> m_heard;
    QString m_refusal;
    // Why the verify ended mid-way (the input died, the device went).
    QString m_halt;
};
