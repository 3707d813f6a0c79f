#pragma once

#include "PortEnumerator.h"

// The ports QSerialPortInfo finds (ttyS0, ttyUSB0 ...). Its scan cannot fail
// as a whole, so this never reports a failed listing.
class SystemPortEnumerator final : public PortEnumerator
{
public:
    std::optional<QStringList> portNames() const override;
};
