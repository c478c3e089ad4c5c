// Key words and the decoding of terminal input into them.
//
// A key is a 16-bit word as the PC keyboard gives it: scan code * 256 + character, the
// character 0 for special keys (arrows, function keys). DecodeKeys turns the bytes a
// terminal sends into such words; it is a pure function so every dialect can be tested
// from a table of byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vor {

inline constexpr uint16_t KeyEnter = 0x1C0D;
inline constexpr uint16_t KeyCtrlEnter = 0x1C0A;  // also Ctrl-J (line feed, character 10)
inline constexpr uint16_t KeyEscape = 0x011B;
inline constexpr uint16_t KeyBackspace = 0x0E08;
inline constexpr uint16_t KeyTab = 0x0F09;
inline constexpr uint16_t KeyShiftTab = 0x0F00;

inline constexpr uint16_t KeyUp = 0x4800;
inline constexpr uint16_t KeyDown = 0x5000;
inline constexpr uint16_t KeyLeft = 0x4B00;
inline constexpr uint16_t KeyRight = 0x4D00;
inline constexpr uint16_t KeyHome = 0x4700;
inline constexpr uint16_t KeyEnd = 0x4F00;
inline constexpr uint16_t KeyPgUp = 0x4900;
inline constexpr uint16_t KeyPgDn = 0x5100;
inline constexpr uint16_t KeyIns = 0x5200;
inline constexpr uint16_t KeyDel = 0x5300;

inline constexpr uint16_t KeyCtrlLeft = 0x7300;
inline constexpr uint16_t KeyCtrlRight = 0x7400;
inline constexpr uint16_t KeyCtrlUp = 0x8D00;
inline constexpr uint16_t KeyCtrlDown = 0x9100;
inline constexpr uint16_t KeyCtrlHome = 0x7700;
inline constexpr uint16_t KeyCtrlEnd = 0x7500;
inline constexpr uint16_t KeyCtrlPgUp = 0x8400;
inline constexpr uint16_t KeyCtrlPgDn = 0x7600;
inline constexpr uint16_t KeyCtrlIns = 0x9200;
inline constexpr uint16_t KeyCtrlDel = 0x9300;

// F1-F10: 0x3B00-0x4400; F11, F12: 0x8500, 0x8600.
inline constexpr uint16_t KeyF1 = 0x3B00, KeyF2 = 0x3C00, KeyF3 = 0x3D00, KeyF4 = 0x3E00,
                          KeyF5 = 0x3F00, KeyF6 = 0x4000, KeyF7 = 0x4100, KeyF8 = 0x4200,
                          KeyF9 = 0x4300, KeyF10 = 0x4400, KeyF11 = 0x8500, KeyF12 = 0x8600;
constexpr uint16_t KeyF(int n) { return n <= 10 ? uint16_t((0x3A + n) << 8) : uint16_t((0x84 + n - 10) << 8); }

// Ctrl-letters as the PC gives them: Ctrl-A 0x1E01 ... Ctrl-P 0x1910, Ctrl-R 0x1312.
uint16_t CtrlKey(char letter);
inline constexpr uint16_t KeyCtrlP = 0x1910;
inline constexpr uint16_t KeyCtrlR = 0x1312;
inline constexpr uint16_t KeyCtrlY = 0x1519;

// Key word of a typed CP437 character with the scan code of its PC key ('a' 0x1E61,
// 'D' 0x2044, '1' 0x0231); characters without a key of their own get scan code 0.
uint16_t CharKey(uint8_t ch);

inline constexpr uint8_t KeyChar(uint16_t key) { return uint8_t(key & 0xFF); }
inline constexpr uint8_t KeyScan(uint16_t key) { return uint8_t(key >> 8); }

struct KeyDecode {
  std::vector<uint16_t> keys;  // whole keys found, in order
  size_t used = 0;             // bytes consumed; the rest is an unfinished sequence
  bool endsWithCr = false;     // the last byte used was a CR that ended the bytes
};

// Decodes terminal input. Recognised: printable characters; CR (Enter), LF (Ctrl-Enter),
// 0x7F and 0x08 (Backspace), Tab, other control bytes as Ctrl-letters; ESC [ / ESC O
// sequences for arrows, Home/End (ESC[1~ ESC[7~ ESC[H ESC[4~ ESC[8~ ESC[F ESC[K ESC OH
// ESC OF), PgUp/PgDn (ESC[5~ ESC[6~ ESC[V ESC[U ESC[I ESC[G), Ins/Del, F1-F12 in the
// xterm, VT, Linux-console and SyncTERM forms, ESC [ @ (Ins on CP437 BBS terminals),
// modifier parameters after ESC [ and after ESC O (ESC O 5 D is Ctrl-Left), Ctrl-Enter as
// CSI 13;5u and CSI 27;5;13~, other CSI-u / modifyOtherKeys reports, the kitty keypad
// codes 57399-57427 (digits and operators as characters, keypad Enter, the cursor block);
// ESC + letter as an Alt key. Unknown sequences are consumed and give no key.
// utf8Input: bytes >= 0x80 are UTF-8, translated to CP437 or dropped; otherwise they are
// taken as CP437 characters. An unfinished sequence at the end is left unused, unless
// `timedOut` (no further byte came within the Escape wait): then a lone ESC is the Escape
// key, and what follows an ESC is decoded as ordinary characters.
// Telnet sends Enter as CR LF or CR NUL. A CR is Enter at once; an LF or NUL right behind
// it in the same bytes is dropped, and so is one at the start of the bytes when
// `afterCr` (the previous decode had endsWithCr and these bytes came within the Escape
// wait after it). An LF on its own is Ctrl-Enter (Ctrl-J).
KeyDecode DecodeKeys(std::string_view bytes, bool utf8Input, bool timedOut, bool afterCr);

// Name of a key word for messages and test output, e.g. "Up", "Ctrl-P", "'a'", "0x1C0A".
std::string KeyName(uint16_t key);

}  // namespace vor
