#pragma once

#include <array>
#include <cstdint>

// The line to the device, defined once: for the program and for the device
// emulator, which takes nothing of the program but this header, hence the
// plain integer types.
inline constexpr std::int32_t LineBaud = 9600;
// One byte on the wire at 8-N-1: start bit, eight data bits, stop bit.
inline constexpr std::int32_t LineByteUs = 10 * 1'000'000 / LineBaud;
// The pause the paced send takes before every byte.
inline constexpr int PacingMs = 10;

// Every byte on the line.
inline constexpr std::uint8_t CmdConnect = 0x62;    // 'b', answered by ReplyReady
inline constexpr std::uint8_t CmdDisconnect = 0x65; // 'e'
inline constexpr std::uint8_t CmdPlay = 0x70;       // 'p', followed by the slot byte
inline constexpr std::uint8_t CmdPrepare = 0x71;    // 'q', before each recording and the erase
inline constexpr std::uint8_t CmdRecord = 0x73;     // 's', followed by the slot byte
inline constexpr std::uint8_t CmdErase = 0x44;      // 'D', followed by EraseArguments
inline constexpr std::array<std::uint8_t, 4> EraseArguments{0x00, 0x00, 0xF7, 0x80};

inline constexpr std::uint8_t ReplyReady = 0x61; // 'a'
