#pragma once

#include <QtGlobal>

#include <array>

// Every byte on the line to the device, defined once.
inline constexpr quint8 CmdConnect = 0x62;    // 'b', answered by ReplyReady
inline constexpr quint8 CmdDisconnect = 0x65; // 'e'
inline constexpr quint8 CmdPlay = 0x70;       // 'p', followed by the slot byte
inline constexpr quint8 CmdPrepare = 0x71;    // 'q', before each recording and the erase
inline constexpr quint8 CmdRecord = 0x73;     // 's', followed by the slot byte
inline constexpr quint8 CmdErase = 0x44;      // 'D', followed by EraseArguments
inline constexpr std::array<quint8, 4> EraseArguments{0x00, 0x00, 0xF7, 0x80};

inline constexpr quint8 ReplyReady = 0x61; // 'a'
