#include "Emulator.h"
#include "Options.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char **argv)
{
    std::string error;
    const auto options = Options::parse(argc, argv, error);
    if (!options) {
        if (error.empty()) {
            std::fputs(Options::usage(), stdout);
            return 0;
        }
        std::fprintf(stderr, "device-emulator: %s\n", error.c_str());
        std::fputs(Options::usage(), stderr);
        return 2;
    }
    try {
        Emulator emulator(*options);
        return emulator.run();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "device-emulator: %s\n", e.what());
        return 1;
    }
}
