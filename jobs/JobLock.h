#pragma once

#include "JobControls.h"

// Locks the controls for a job and gives them back on every way out: when the
// job ends normally (release), and when an error leaves it, so a failed write
// in mid-job never leaves the window locked with the gauge showing.
class JobLock final
{
public:
    explicit JobLock(JobControls &controls)
        : m_controls(controls)
    {
        m_controls.DisableSndBtn();
    }

    ~JobLock()
    {
        if (m_locked) {
            m_controls.EnableSndBtn();
            m_controls.setGaugeVisible(false);
        }
    }

    JobLock(const JobLock &) = delete;
    JobLock &operator=(const JobLock &) = delete;

    void release()
    {
        m_locked = false;
        m_controls.EnableSndBtn();
    }

private:
    JobControls &m_controls;
    bool m_locked = true;
};
