// Terminal bytes to key words: one row per dialect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/keys.h"

namespace vor {
namespace {

// Feeds raw terminal bytes to DecodeKeys and compares the 16-bit key words that come back, and in
// some tests also the count of bytes used and the endsWithCr flag. A word holds the scan code in
// its high byte and the character in its low byte, so the letter a is 0x1E61. Whole sequences go
// through Decode, which fixes the wait and CR flags; tests of input that arrives in pieces call
// DecodeKeys themselves. Between reads a caller has to keep the unused bytes and pass endsWithCr
// on as afterCr.
struct KeyCase {
  const char* what;
  // A string with an explicit length lets a row hold a NUL: std::string("\r\0", 2) keeps both
  // bytes, where the bare literal would end at the CR.
  std::string bytes;
  // The expected words in the order typed; an empty list means that the bytes must give no key.
  std::vector<uint16_t> keys;
};

// Passes true for "the wait is over", so an unfinished sequence is settled at once, and false for
// afterCr, so a leading LF counts as a key of its own. Only the keys are returned: rows that go
// through here do not check how many bytes were used.
std::vector<uint16_t> Decode(const std::string& bytes, bool utf8 = true) {
  return DecodeKeys(bytes, utf8, true, false).keys;
}

TEST(DecodeKeys, EveryDialectGivesThePcKeyWord) {
  // The modifier number in a sequence is 1 plus a bit sum: Shift 1, Ctrl 4, Num Lock 128. So 1;5D
  // is Left with 1 + 4, Ctrl-Left, and the 129 of the keypad 9 row is Num Lock alone, which leaves
  // the digit as it is. Shift changes F1 to 0x5400 but leaves Up as Up. In the modifyOtherKeys
  // form 27;5;13 the modifier comes second and the character code, here 13 for Enter, last.
  const KeyCase cases[] = {
      {"letter with its scan code", "a", {0x1E61}},
      {"capital", "D", {0x2044}},
      {"digit", "1", {0x0231}},
      {"blank", " ", {0x3920}},
      {"Enter is CR", "\r", {KeyEnter}},
      {"Ctrl-J (LF) is Ctrl-Enter", "\n", {KeyCtrlEnter}},
      {"telnet Enter CR LF is one Enter", "\r\n", {KeyEnter}},
      {"telnet Enter CR NUL is one Enter", std::string("\r\0", 2), {KeyEnter}},
      {"Backspace as DEL", "\x7f", {KeyBackspace}},
      {"Backspace as BS", "\x08", {KeyBackspace}},
      {"Tab", "\t", {KeyTab}},
      {"Ctrl-P", "\x10", {KeyCtrlP}},
      {"Ctrl-R", "\x12", {KeyCtrlR}},
      {"Ctrl-A", "\x01", {0x1E01}},
      {"Up CSI", "\x1b[A", {KeyUp}},
      {"Up SS3 (application mode)", "\x1bOA", {KeyUp}},
      {"Down, Right, Left", "\x1b[B\x1b[C\x1bOD", {KeyDown, KeyRight, KeyLeft}},
      {"Home ESC[1~", "\x1b[1~", {KeyHome}},
      {"Home ESC[H", "\x1b[H", {KeyHome}},
      {"Home ESC[7~ (rxvt)", "\x1b[7~", {KeyHome}},
      {"Home SS3", "\x1bOH", {KeyHome}},
      {"End ESC[4~", "\x1b[4~", {KeyEnd}},
      {"End ESC[F", "\x1b[F", {KeyEnd}},
      {"End ESC[K (CP437 BBS terminal)", "\x1b[K", {KeyEnd}},
      {"End ESC[8~ (rxvt)", "\x1b[8~", {KeyEnd}},
      {"PgUp ESC[5~", "\x1b[5~", {KeyPgUp}},
      {"PgUp ESC[V (CP437 BBS terminal)", "\x1b[V", {KeyPgUp}},
      {"PgUp ESC[I (SCO)", "\x1b[I", {KeyPgUp}},
      {"PgDn ESC[6~", "\x1b[6~", {KeyPgDn}},
      {"PgDn ESC[U (CP437 BBS terminal)", "\x1b[U", {KeyPgDn}},
      {"PgDn ESC[G (SCO)", "\x1b[G", {KeyPgDn}},
      {"Ins, Del", "\x1b[2~\x1b[3~", {KeyIns, KeyDel}},
      {"F1 SS3", "\x1bOP", {KeyF1}},
      {"F4 SS3", "\x1bOS", {KeyF4}},
      {"F1 VT", "\x1b[11~", {KeyF1}},
      {"F5 Linux console", "\x1b[[E", {KeyF5}},
      {"F5 SyncTERM", "\x1bOt", {KeyF5}},
      {"F5, F6, F10 VT", "\x1b[15~\x1b[17~\x1b[21~", {KeyF5, KeyF6, KeyF10}},
      {"F12", "\x1b[24~", {KeyF12}},
      {"Ctrl-Left, Ctrl-Right xterm", "\x1b[1;5D\x1b[1;5C", {KeyCtrlLeft, KeyCtrlRight}},
      {"Shift-Up is Up", "\x1b[1;2A", {KeyUp}},
      {"Ctrl-PgDn", "\x1b[6;5~", {KeyCtrlPgDn}},
      {"Shift-F1", "\x1b[1;2P", {0x5400}},
      {"Ctrl-Enter CSI u", "\x1b[13;5u", {KeyCtrlEnter}},
      {"Ctrl-Enter modifyOtherKeys", "\x1b[27;5;13~", {KeyCtrlEnter}},
      {"Enter CSI u without modifier", "\x1b[13u", {KeyEnter}},
      {"Escape CSI u (kitty)", "\x1b[27u", {KeyEscape}},
      {"Ctrl-P CSI u (kitty)", "\x1b[112;5u", {KeyCtrlP}},
      {"Ctrl-J CSI u is Ctrl-Enter", "\x1b[106;5u", {KeyCtrlEnter}},
      {"Shift-a CSI u", "\x1b[97;2u", {0x1E41}},
      {"Alt-x", "\x1bx", {0x2D00}},
      {"Escape Escape", "\x1b\x1b", {KeyEscape, KeyEscape}},
      {"keypad Enter in application mode", "\x1bOM", {KeyEnter}},
      {"Ins ESC[@ (CP437 BBS terminal)", "\x1b[@", {KeyIns}},
      {"SS3 with modifier: Ctrl-Left", "\x1bO5D", {KeyCtrlLeft}},
      {"SS3 with modifier: Ctrl-Right as 1;5", "\x1bO1;5C", {KeyCtrlRight}},
      {"SS3 with modifier: Shift-F1", "\x1bO2P", {0x5400}},
      {"SS3 with modifier: Ctrl-keypad Enter", "\x1bO5M", {KeyCtrlEnter}},
      {"SS3 with modifier: Shift-Up is Up", "\x1bO2A", {KeyUp}},
      {"SS3 cut off by a control byte: what follows is typed", "\x1bO5\x01", {0x0635, 0x1E01}},
      {"kitty keypad 0", "\x1b[57399u", {0x0B30}},
      {"kitty keypad 1", "\x1b[57400u", {0x0231}},
      {"kitty keypad 9 with Num Lock", "\x1b[57408;129u", {0x0A39}},
      {"kitty keypad . / * - +", "\x1b[57409u\x1b[57410u\x1b[57411u\x1b[57412u\x1b[57413u",
       {0x342E, 0x352F, 0x092A, 0x0C2D, 0x0D2B}},
      {"kitty keypad Enter", "\x1b[57414u", {KeyEnter}},
      {"kitty keypad Ctrl-Enter", "\x1b[57414;5u", {KeyCtrlEnter}},
      {"kitty keypad = and separator", "\x1b[57415u\x1b[57416u", {0x0D3D, 0x332C}},
      {"kitty keypad arrows", "\x1b[57417u\x1b[57418u\x1b[57419u\x1b[57420u",
       {KeyLeft, KeyRight, KeyUp, KeyDown}},
      {"kitty keypad PgUp PgDn Home End", "\x1b[57421u\x1b[57422u\x1b[57423u\x1b[57424u",
       {KeyPgUp, KeyPgDn, KeyHome, KeyEnd}},
      {"kitty keypad Ins Del", "\x1b[57425u\x1b[57426u", {KeyIns, KeyDel}},
      {"kitty keypad Ctrl-Left, Ctrl-Home", "\x1b[57417;5u\x1b[57423;5u", {KeyCtrlLeft, KeyCtrlHome}},
      {"kitty keypad middle key (Num Lock off)", "\x1b[57427u", {0x4C00}},
      {"kitty codes past the keypad give no key", "\x1b[57398u\x1b[57428u", {}},
      {"report (device attributes) gives no key", "\x1b[?62;22c", {}},
      {"unknown CSI gives no key", "\x1b[99z", {}},
      {"NUL padding dropped", std::string("\0a", 2), {0x1E61}},
      {"mixed run", "ab\x1b[Ac\r", {0x1E61, 0x3062, KeyUp, 0x2E63, KeyEnter}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.what;
}

TEST(DecodeKeys, Utf8InputBecomesCp437OrIsDropped) {
  // Characters outside ASCII get scan code 0: C3 A9 is U+00E9, which is 0x82 in CP437, so the word
  // is 0x0082. In the last row the C3 lacks its second byte; only the C3 is dropped and the q
  // behind it must still be decoded.
  const KeyCase cases[] = {
      {"e acute", "\xc3\xa9", {0x0082}},
      {"u umlaut", "\xc3\xbc", {0x0081}},
      {"pound sign", "\xc2\xa3", {0x009C}},
      {"box corner", "\xe2\x95\x92", {0x00D5}},
      {"euro sign has no CP437 glyph", "\xe2\x82\xac", {}},
      {"emoji dropped, next letter kept", "\xf0\x9f\x98\x80z", {0x2C7A}},
      {"stray continuation byte dropped", "\x80q", {0x1071}},
      {"broken character dropped", "\xc3q", {0x1071}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.what;
}

TEST(DecodeKeys, Cp437InputTakesHighBytesAsCharacters) {
  // With utf8 false the same kind of byte that is dropped as a stray continuation byte above is a
  // character by itself, so each of the two gives one word with scan code 0.
  EXPECT_EQ(Decode("\x82\x9c", false), (std::vector<uint16_t>{0x0082, 0x009C}));
}

TEST(DecodeKeys, UnfinishedSequencesWaitUntilTheEscapeTimeout) {
  // Each entry is the start of a longer sequence: a bare ESC, CSI and SS3 openings, and a
  // three-byte UTF-8 character without its last byte.
  const char* partial[] = {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[[", "\xe2\x95"};
  for (const char* p : partial) {
    KeyDecode d = DecodeKeys(p, true, false, false);
    EXPECT_TRUE(d.keys.empty()) << p;
    // Zero used bytes tells the caller to keep the whole piece and offer it again with what
    // arrives next; taking some of it here would lose the start of the sequence.
    EXPECT_EQ(d.used, 0u) << p;
  }
  // Keys before an unfinished tail are given at once.
  KeyDecode d = DecodeKeys("x\x1b[", true, false, false);
  EXPECT_EQ(d.keys, std::vector<uint16_t>{0x2D78});
  // Just the x is used up; the two bytes ESC [ stay with the caller for the next read.
  EXPECT_EQ(d.used, 1u);
  // After the timeout a lone ESC is Escape; what followed it is typed text.
  EXPECT_EQ(Decode("\x1b"), std::vector<uint16_t>{KeyEscape});
  // The same two bytes gave no key while the wait was running. Now the ESC becomes Escape and the
  // bracket is the typed character 0x5B with its scan code 0x1A.
  EXPECT_EQ(Decode("\x1b["), (std::vector<uint16_t>{KeyEscape, 0x1A5B}));
}

// Enter never waits: a CR is Enter at once, and the LF or NUL of telnet's CR LF / CR NUL
// is dropped when it comes in a later read (afterCr), as when it comes with the CR.
TEST(DecodeKeys, ACrIsEnterAtOnceAndTheLfOrNulBehindItIsDropped) {
  KeyDecode cr = DecodeKeys("\r", true, false, false);
  EXPECT_EQ(cr.keys, std::vector<uint16_t>{KeyEnter}) << "a lone CR, before the wait is over";
  EXPECT_EQ(cr.used, 1u);
  // The flag carries the open question to the next read: an LF or NUL at its start may still
  // belong to this Enter. It must be false once another byte has followed the CR or the LF has
  // already been taken, or a later Ctrl-J would be lost.
  EXPECT_TRUE(cr.endsWithCr);
  EXPECT_FALSE(DecodeKeys("\ra", true, false, false).endsWithCr);
  EXPECT_FALSE(DecodeKeys("\r\n", true, false, false).endsWithCr);
  EXPECT_TRUE(DecodeKeys("a\r", true, false, false).endsWithCr);

  struct Next {
    const char* what;
    std::string bytes;
    // Stands for endsWithCr of the read before, given while the wait after that CR still runs.
    bool afterCr;
    std::vector<uint16_t> keys;
  };
  // The flag covers one byte at most. With two LFs the first is dropped and the second is
  // Ctrl-Enter; with "a\n" the a comes first, so the LF behind it is a key.
  const Next cases[] = {
      {"LF within the wait after a CR: the same Enter", "\n", true, {}},
      {"NUL within the wait after a CR: the same Enter", std::string("\0", 1), true, {}},
      {"LF after the wait: Ctrl-Enter (Ctrl-J)", "\n", false, {KeyCtrlEnter}},
      {"only the first LF belongs to the Enter", "\n\n", true, {KeyCtrlEnter}},
      {"what follows the dropped LF is decoded", "\na", true, {0x1E61}},
      {"another byte first: nothing is dropped", "a\n", true, {0x1E61, KeyCtrlEnter}},
      {"a second CR is a second Enter", "\r", true, {KeyEnter}},
  };
  for (const auto& c : cases) {
    KeyDecode d = DecodeKeys(c.bytes, true, false, c.afterCr);
    EXPECT_EQ(d.keys, c.keys) << c.what;
    // A dropped LF or NUL counts as used although it gives no key; otherwise the caller would
    // offer it again and it could turn into Ctrl-Enter.
    EXPECT_EQ(d.used, c.bytes.size()) << c.what;
  }
}

TEST(DecodeKeys, GarbageNeverHangsOrReadsPastTheEnd) {
  // An endless parameter list is cut off; the decoder always moves on.
  std::string longCsi = "\x1b[" + std::string(500, '1') + "A";
  KeyDecode d = DecodeKeys(longCsi, true, true, false);
  // All 503 bytes must be used: two of the opening, 500 digits and the final letter. The test
  // leaves open which keys they give.
  EXPECT_EQ(d.used, longCsi.size());
  std::string all;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) all += char(b);
  // Doubling the string puts byte 0 behind byte 255, so the high bytes are tried in front of more
  // input as well as at the very end. The wait is over here, so no unfinished tail may be held
  // back.
  d = DecodeKeys(all + all, true, true, false);
  EXPECT_EQ(d.used, all.size() * 2);
}

TEST(KeyWords, HelpersAndNames) {
  EXPECT_EQ(CtrlKey('p'), KeyCtrlP);
  EXPECT_EQ(CtrlKey('R'), KeyCtrlR);
  // A digit has no Ctrl word, and 0 reports that; letters are taken in either case, as the two
  // lines above show.
  EXPECT_EQ(CtrlKey('1'), 0);
  EXPECT_EQ(KeyF(1), KeyF1);
  EXPECT_EQ(KeyF(10), KeyF10);
  EXPECT_EQ(KeyF(12), KeyF12);
  EXPECT_EQ(KeyName(KeyUp), "Up");
  EXPECT_EQ(KeyName(KeyCtrlP), "Ctrl-P");
  EXPECT_EQ(KeyName(0x1E61), "'a'");
  // A word without a name of its own is shown as four hex digits, even though the code has a
  // constant for it.
  EXPECT_EQ(KeyName(KeyF1), "0x3B00");
}

}  // namespace
}  // namespace vor
