#pragma once

#include <QtGlobal>

// What a job needs of the line to the device: the paced send, and a way to
// tell that the connection it started on is still the one there.
class Link
{
public:
    virtual ~Link() = default;

    // Pauses PacingMs and sends the byte while the line is open; otherwise
    // sends nothing and takes no time. Raises EComPort when a write fails.
    virtual void SendUART(quint8 byte) = 0;
    virtual bool isOpen() const = 0;
    // Changes whenever a connection is opened or closed: a job keeps the
    // value it started with and ends when it sees another one.
    virtual quint64 connection() const = 0;
};
