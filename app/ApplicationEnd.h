#pragma once

// The program's own end request. Asking to end closes nothing at once: it
// leaves the request pending until the event loop takes it, and a message box
// opened meanwhile closes by itself as if cancelled.
class ApplicationEnd
{
public:
    virtual ~ApplicationEnd() = default;
    virtual void requestEnd() = 0;
    virtual bool endPending() const = 0;
};
