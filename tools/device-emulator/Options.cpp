/*
 * Turns the command line into an Options value in one pass from left to right, with defaults for
 * whatever is not given. A refused argument ends the pass at once: the caller gets no value and a
 * message in error. A request for help yields no value either, but leaves error empty, which is
 * how the two are told apart. Hex text goes through a strict helper, and the help text is a fixed
 * string.
 */
#include "Options.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace {

// Separators are dropped before the digits are paired, so they need not fall between bytes: "62
// 61", "6261" and "6 26 1" all give 0x62 0x61. A prefix as in "0x61" is refused because of the x.
std::optional<std::vector<std::uint8_t>> parseHex(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        // The cast matters: isxdigit is undefined for the negative values a plain char can take.
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
        else if (c != ' ' && c != ',' && c != ':')
            return std::nullopt;
    }
    // Text without digits is refused too, so a returned list holds at least one byte.
    if (digits.empty() || digits.size() % 2 != 0)
        return std::nullopt;
    // stoul cannot throw here: it gets exactly two checked hex digits, so at most 0xFF.
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace

std::optional<Options> Options::parse(int argc, char **argv, std::string &error)
{
    Options options;
    // Starts past the program name. An option given twice keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Moves i on to the value, so the loop does not read it as an option. The next argument is
        // taken whatever it looks like: "--link --silent" sets link to "--silent".
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--link") {
            const char *v = value();
            if (!v)
                return std::nullopt;
            options.link = v;
        } else if (arg == "--log") {
            const char *v = value();
            if (!v)
                return std::nullopt;
            options.log = v;
        } else if (arg == "--silent") {
            options.silent = true;
        } else if (arg == "--answer") {
            const char *v = value();
            if (!v)
                return std::nullopt;
            auto bytes = parseHex(v);
            if (!bytes) {
                error = std::string("--answer wants hex bytes, not \"") + v + "\"";
                return std::nullopt;
            }
            options.answer = *bytes;
        } else if (arg == "--vanish-after") {
            const char *v = value();
            if (!v)
                return std::nullopt;
            char *end = nullptr;
            const long n = std::strtol(v, &end, 10);
            // end stops at the first character that is not part of the number, so "12x" is refused
            // as well as "0" and "abc".
            if (!*v || *end || n < 1) {
                error = std::string("--vanish-after wants a count of at least 1, not \"") + v + "\"";
                return std::nullopt;
            }
            options.vanishAfter = n;
        } else if (arg == "--dump") {
            const char *v = value();
            if (!v)
                return std::nullopt;
            if (!*v) {
                error = "--dump wants a folder";
                return std::nullopt;
            }
            options.dump = v;
        } else if (arg == "--deaf") {
            options.deaf = true;
        } else if (arg == "--help" || arg == "-h") {
            error.clear();
            return std::nullopt;
        } else {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        }
    }
    return options;
}

const char *Options::usage()
{
    return "usage: device-emulator [--link PATH] [--log FILE] [--silent] [--answer HEX]\n"
           "                       [--vanish-after N] [--dump DIR] [--deaf]\n"
           "Stands in for the laser tag device on a pseudo-terminal. Prints the\n"
           "terminal's path on the first line of stdout, then logs every byte it\n"
           "receives as \"<us since start> <hex> <name>\" (to FILE, or stdout).\n"
           "It hears the default sound output (the monitor of the default sink):\n"
           "CmdRecord + slot records from the slot byte until the next byte (at most\n"
           "10 s), CmdPlay + slot plays that recording on the default output, the\n"
           "erase sequence clears every slot. It says \"hearing the sound output\" on\n"
           "stderr once what it hears is in step with its clock (a few seconds after\n"
           "the start): record after that. With no sound server it keeps to bytes.\n"
           "  --link PATH       make PATH a symlink to the terminal (removed on exit)\n"
           "  --log FILE        write the byte log to FILE instead of stdout\n"
           "  --silent          never answer CmdConnect\n"
           "  --answer HEX      answer CmdConnect with these bytes (\"61\", \"62 61\", \"6162\")\n"
           "  --vanish-after N  after the N-th byte, close the device end as an unplug does\n"
           "  --dump DIR        on exit (SIGINT, SIGTERM) write each recorded slot as\n"
           "                    DIR/slot_NN.wav and a summary as DIR/report.json\n"
           "  --deaf            leave the sound server alone: bytes only\n";
}
