#pragma once

#include <QString>

// The two window views the link switches between, and what the link has to
// say that comes from no click.
class LinkView
{
public:
    virtual ~LinkView() = default;
    virtual void applyConnectedView() = 0;
    virtual void applyDisconnectedView() = 0;
    // The line carries another device's data, not this device's answers:
    // the link has let go of the port (the disconnected view is applied).
    virtual void foreignDataOnLine(const QString &text) { static_cast<void>(text); }
    // The open line reported the device gone: the link has let go of the
    // port (the disconnected view is applied).
    virtual void deviceGone(const QString &text) { static_cast<void>(text); }
};
