#pragma once

#include "ByteLog.h"

#include <QDir>

#include <string>
#include <vector>

class SlotStore;

// What the device holds when it is switched off, written for a person or a
// test to judge: slot_NN.wav for every slot with a heard recording (mono, at
// the capture's rate) and report.json with each recording's start, length,
// peak and RMS, the byte log's summary and the command line it ran with.
class Dump final
{
public:
    // Creates the folder if needed; throws when it cannot.
    Dump(const std::string &folder, std::vector<std::string> arguments);

    // heard: whether the device had a sound server to listen to. Slot files
    // left from an earlier run for slots that are empty now are removed.
    // false, with a reason, when something could not be written.
    bool write(const SlotStore &slots, int rate, bool heard, const ByteLog::Summary &bytes,
               std::string &error) const;

private:
    QDir m_folder;
    std::vector<std::string> m_arguments;
};
