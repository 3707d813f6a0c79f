#pragma once

#include <QStringList>

#include <optional>

// The serial ports the system reports, by name, in the system's own order;
// no value when the listing itself failed.
class PortEnumerator
{
public:
    virtual ~PortEnumerator() = default;
    virtual std::optional<QStringList> portNames() const = 0;
};
