#pragma once

#include "ApplicationEnd.h"

// Ends the event loop through a queued call, so a request made before the
// loop runs (at start-up) is taken as soon as it starts. QCoreApplication::quit
// is not used: in Qt 6 it first asks the windows to close, and the window
// refuses that while a job runs.
class QueuedApplicationEnd final : public ApplicationEnd
{
public:
    void requestEnd() override;
    bool endPending() const override { return m_pending; }

private:
    bool m_pending = false;
};
