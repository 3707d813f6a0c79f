#pragma once

#include "Channel.h"
#include "Commands.h"
#include "Faults.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the emulator is run with; read from the command line by EmulatorCommandLine.
struct Options
{
    std::string link;                             // --link PATH: symlink to the slave
    std::string log;                              // --log FILE: byte log, stdout when empty
    bool silent = false;                          // --silent: never answers
    std::vector<std::uint8_t> answer{ReplyReady}; // --answer HEX: what CmdConnect gets
    std::optional<long> vanishAfter;              // --vanish-after N: unplugged after N bytes
    std::string dump;                             // --dump DIR: slots and report written on exit
    bool deaf = false;                            // --deaf: never uses the sound server
    Channel channel;                              // --lofi, --rate, --room, --agc, --gain, --clock-ppm
    Faults faults;                                // --swap A,B and --drop N
    std::string playTo;                           // --play-to SINK: plays there, not on the default output
    int playChannel = -1;                         // --play-channel K: only into the sink's channel auxK
    // The whole command line, program name first, as the report shows it.
    std::vector<std::string> arguments;
};
