#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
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

    void add(std::chrono::microseconds at, std::uint8_t byte, std::string_view name);

private:
    std::FILE *m_file = nullptr;
    bool m_owned = false;
};
