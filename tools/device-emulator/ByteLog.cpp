/*
 * Writes each byte to a file or to stdout as it comes and keeps the running totals that summary()
 * hands out. A file opened here is closed at the end, while stdout is only flushed.
 */
#include "ByteLog.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

ByteLog::ByteLog(const std::string &path)
{
    if (path.empty()) {
        m_file = stdout;
        return;
    }
    m_file = std::fopen(path.c_str(), "w");
    if (!m_file)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    m_owned = true;
}

ByteLog::~ByteLog()
{
    if (m_owned)
        std::fclose(m_file);
    else
        std::fflush(m_file);
}

void ByteLog::add(std::chrono::microseconds at, std::uint8_t byte, std::string_view name, bool argument)
{
    ++m_summary.bytes;
    if (!m_summary.first)
        m_summary.first = at;
    m_summary.last = at;
    if (!argument)
        ++m_summary.commands[std::string(name)];

    // A string_view need not end in a null byte, so its length goes along as the precision.
    std::fprintf(m_file, "%lld %02X %.*s\n", static_cast<long long>(at.count()), byte,
                 static_cast<int>(name.size()), name.data());
    std::fflush(m_file);
}
