#pragma once

#include "Commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The emulator's command line.
struct Options
{
    std::string link;                             // --link PATH: symlink to the slave
    std::string log;                              // --log FILE: byte log, stdout when empty
    bool silent = false;                          // --silent: never answers
    std::vector<std::uint8_t> answer{ReplyReady}; // --answer HEX: what CmdConnect gets
    std::optional<long> vanishAfter;              // --vanish-after N: unplugged after N bytes
    std::string dump;                             // --dump DIR: slots and report written on exit
    bool deaf = false;                            // --deaf: never uses the sound server

    // Parses argv; on a bad command line returns nothing and fills error.
    static std::optional<Options> parse(int argc, char **argv, std::string &error);
    static const char *usage();
};
