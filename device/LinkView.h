#pragma once

// The two window views the link switches between.
class LinkView
{
public:
    virtual ~LinkView() = default;
    virtual void applyConnectedView() = 0;
    virtual void applyDisconnectedView() = 0;
};
