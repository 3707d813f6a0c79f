#include "FlacHeader.h"

std::optional<int> FlacHeader::bitsPerSample(const QByteArray &bytes)
{
    // "fLaC", then the first metadata block, which must be STREAMINFO
    // (type 0, 34 bytes): block sizes (2 + 2), frame sizes (3 + 3), then
    // 20 bits of rate, 3 of channels - 1, 5 of bits per sample - 1.
    constexpr int Magic = 4;
    constexpr int BlockHeader = 4;
    constexpr int StreamInfoLength = 34;
    constexpr int Fields = Magic + BlockHeader + 10;
    if (bytes.size() < Magic + BlockHeader + StreamInfoLength || !bytes.startsWith("fLaC"))
        return std::nullopt;
    const auto byte = [&](int at) { return static_cast<unsigned char>(bytes[at]); };
    const unsigned length = unsigned(byte(Magic + 1)) << 16 | unsigned(byte(Magic + 2)) << 8 | byte(Magic + 3);
    if ((byte(Magic) & 0x7f) != 0 || length != StreamInfoLength)
        return std::nullopt;
    return ((byte(Fields + 2) & 0x01) << 4 | byte(Fields + 3) >> 4) + 1;
}
