#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// One line per received byte: "<us since start> <hex> <name>", flushed at
// once so a test can follow it while the emulator runs.
class ByteLog final
{
public:
    // Empty path: stdout.
    explicit ByteLog(const std::string &path);
    ~ByteLog();

    ByteLog(const ByteLog &) = delete;
    ByteLog &operator=(const ByteLog &) = delete;

    // What the log holds, in short: how many bytes, when the first and the
    // last came, and how often each command came (argument bytes are not
    // commands of their own).
    struct Summary
    {
        long bytes = 0;
        std::optional<std::chrono::microseconds> first;
        std::optional<std::chrono::microseconds> last;
        std::map<std::string, long, std::less<>> commands;
    };

    void add(std::chrono::microseconds at, std::uint8_t byte, std::string_view name, bool argument);
    const Summary &summary() const { return m_summary; }

private:
    Summary m_summary;
    std::FILE *m_file = nullptr;
    bool m_owned = false;
};
