// Terminal bytes to PC key words.
#include "screen/keys.h"

#include <cstdio>

#include "screen/cp437.h"

namespace vor {
namespace {

// Scan codes of the US keyboard for the printable ASCII characters 0x20-0x7E.
constexpr uint8_t kScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

uint16_t AltKey(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') ch = uint8_t(ch - 32);
  if (ch >= 'A' && ch <= 'Z') return uint16_t(kScan[ch - 0x20] << 8);
  if (ch >= '1' && ch <= '9') return uint16_t((0x78 + ch - '1') << 8);
  if (ch == '0') return 0x8100;
  return 0;
}

// The key of a control byte 0x01-0x1F (not ESC), as a PC keyboard gives it.
uint16_t ControlByteKey(uint8_t b) {
  switch (b) {
    case 0x08: return KeyBackspace;
    case 0x09: return KeyTab;
    case 0x0A: return KeyCtrlEnter;
    case 0x0D: return KeyEnter;
    case 0x1C: return 0x2B1C;
    case 0x1D: return 0x1B1D;
    case 0x1E: return 0x071E;
    case 0x1F: return 0x0C1F;
    default: return uint16_t(kScan['a' + b - 1 - 0x20] << 8 | b);
  }
}

// Modifier parameter of xterm-style reports: 1 + (shift 1, alt 2, ctrl 4).
struct Mods {
  bool shift = false, alt = false, ctrl = false;
  explicit Mods(int param) {
    int m = param > 1 ? param - 1 : 0;
    shift = m & 1;
    alt = m & 2;
    ctrl = m & 4;
  }
};

uint16_t FunctionKey(int n, Mods mods) {  // n = 1..12
  if (n <= 10) {
    int base = mods.ctrl ? 0x5E : mods.alt ? 0x68 : mods.shift ? 0x54 : 0x3B;
    return uint16_t((base + n - 1) << 8);
  }
  int base = mods.ctrl ? 0x89 : mods.alt ? 0x8B : mods.shift ? 0x87 : 0x85;
  return uint16_t((base + n - 11) << 8);
}

// Key of a cursor-block key with Ctrl variants.
uint16_t Modified(uint16_t plain, Mods mods) {
  if (!mods.ctrl) return plain;
  switch (plain) {
    case KeyLeft: return KeyCtrlLeft;
    case KeyRight: return KeyCtrlRight;
    case KeyUp: return KeyCtrlUp;
    case KeyDown: return KeyCtrlDown;
    case KeyHome: return KeyCtrlHome;
    case KeyEnd: return KeyCtrlEnd;
    case KeyPgUp: return KeyCtrlPgUp;
    case KeyPgDn: return KeyCtrlPgDn;
    case KeyIns: return KeyCtrlIns;
    case KeyDel: return KeyCtrlDel;
    default: return plain;
  }
}

// The numeric keypad as the kitty keyboard protocol reports it (codes 57399-57427): the
// digits and operators are their characters, Enter is Enter, the cursor block (Num Lock
// off) is the cursor block, and the 5 of that block is the PC's 0x4C00.
uint16_t KeypadCodeKey(long code, Mods mods) {
  static constexpr char kChars[] = "0123456789./*-+";  // 57399-57413
  if (code >= 57399 && code <= 57413) {
    uint8_t ch = uint8_t(kChars[code - 57399]);
    return mods.alt ? AltKey(ch) : CharKey(ch);
  }
  switch (code) {
    case 57414: return mods.ctrl ? KeyCtrlEnter : KeyEnter;
    case 57415: return CharKey('=');
    case 57416: return CharKey(',');  // the separator key
    case 57417: return Modified(KeyLeft, mods);
    case 57418: return Modified(KeyRight, mods);
    case 57419: return Modified(KeyUp, mods);
    case 57420: return Modified(KeyDown, mods);
    case 57421: return Modified(KeyPgUp, mods);
    case 57422: return Modified(KeyPgDn, mods);
    case 57423: return Modified(KeyHome, mods);
    case 57424: return Modified(KeyEnd, mods);
    case 57425: return Modified(KeyIns, mods);
    case 57426: return Modified(KeyDel, mods);
    case 57427: return 0x4C00;  // the middle key, Num Lock off
    default: return 0;
  }
}

// Key of a character code with modifiers, as CSI-u and modifyOtherKeys reports give it.
uint16_t CodeKey(long code, Mods mods) {
  switch (code) {
    case 13: return mods.ctrl ? KeyCtrlEnter : KeyEnter;
    case 9: return mods.ctrl ? 0x9400 : mods.shift ? KeyShiftTab : KeyTab;
    case 27: return KeyEscape;
    case 8: case 127: return KeyBackspace;
    default: break;
  }
  if (code >= 0x20 && code < 0x7F) {
    uint8_t ch = uint8_t(code);
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    // Ctrl-letters as the plain control byte would give them (Ctrl-J is Ctrl-Enter).
    if (mods.ctrl && letter) return ControlByteKey(uint8_t(ch & 0x1F));
    if (mods.ctrl && ch == '[') return KeyEscape;
    if (mods.alt) return AltKey(ch);
    if (mods.shift && ch >= 'a' && ch <= 'z') ch = uint8_t(ch - 32);
    return CharKey(ch);
  }
  if (code >= 57399 && code <= 57427) return KeypadCodeKey(code, mods);
  if (code >= 0x80 && code < 0x110000) {
    int ch = UnicodeToCp437(char32_t(code));
    if (ch >= 0x80) return CharKey(uint8_t(ch));
  }
  return 0;  // kitty's functional keys and the like: no PC key
}

// Parses "1;5" style parameters (sub-parameters after ':' are skipped).
int Params(std::string_view p, long out[4]) {
  int n = 0;
  long cur = 0;
  bool sub = false, any = false;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      if (!sub && cur < 100000000) cur = cur * 10 + (c - '0');
      any = true;
    } else if (c == ':') {
      sub = true;
    } else if (c == ';') {
      if (n < 4) out[n++] = any ? cur : 0;
      cur = 0;
      sub = any = false;
    }
  }
  if (n < 4) out[n++] = any ? cur : 0;
  for (int k = n; k < 4; ++k) out[k] = 0;
  return n;
}

uint16_t CsiKey(std::string_view params, char final) {
  if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '<' ||
                          params[0] == '=')) {
    return 0;  // a report (device attributes, mode answers), not a key
  }
  long p[4];
  Params(params, p);
  Mods mods{int(p[1])};
  switch (final) {
    case 'A': return Modified(KeyUp, mods);
    case 'B': return Modified(KeyDown, mods);
    case 'C': return Modified(KeyRight, mods);
    case 'D': return Modified(KeyLeft, mods);
    case 'H': return Modified(KeyHome, mods);
    case 'F': case 'K': return Modified(KeyEnd, mods);    // K: SyncTERM's End
    case 'V': case 'I': return Modified(KeyPgUp, mods);   // V: SyncTERM, I: SCO console
    case 'U': case 'G': return Modified(KeyPgDn, mods);   // U: SyncTERM, G: SCO console
    case 'L': return KeyIns;                               // SCO console
    case '@': return Modified(KeyIns, mods);               // CP437 BBS terminals
    case 'Z': return KeyShiftTab;
    case 'P': case 'Q': case 'R': case 'S': return FunctionKey(final - 'P' + 1, mods);
    case 'u': return CodeKey(p[0], mods);
    case '~':
      switch (p[0]) {
        case 1: case 7: return Modified(KeyHome, mods);
        case 2: return Modified(KeyIns, mods);
        case 3: return Modified(KeyDel, mods);
        case 4: case 8: return Modified(KeyEnd, mods);
        case 5: return Modified(KeyPgUp, mods);
        case 6: return Modified(KeyPgDn, mods);
        case 11: case 12: case 13: case 14: case 15: return FunctionKey(int(p[0] - 10), mods);
        case 17: case 18: case 19: case 20: case 21: return FunctionKey(int(p[0] - 11), mods);
        case 23: case 24: return FunctionKey(int(p[0] - 12), mods);
        case 27: return CodeKey(p[2], Mods(int(p[1])));  // xterm modifyOtherKeys
        default: return 0;
      }
    default: return 0;
  }
}

// An SS3 key; older xterms put the modifier between ESC O and the final byte
// (ESC O 5 D is Ctrl-Left), some as "1;5".
uint16_t Ss3Key(std::string_view params, uint8_t final) {
  long p[4];
  int n = Params(params, p);
  Mods mods{int(params.empty() ? 0 : n > 1 ? p[1] : p[0])};
  switch (final) {
    case 'A': return Modified(KeyUp, mods);
    case 'B': return Modified(KeyDown, mods);
    case 'C': return Modified(KeyRight, mods);
    case 'D': return Modified(KeyLeft, mods);
    case 'H': return Modified(KeyHome, mods);
    case 'F': return Modified(KeyEnd, mods);
    case 'P': case 'Q': case 'R': case 'S': return FunctionKey(final - 'P' + 1, mods);
    case 't': return FunctionKey(5, mods);  // SyncTERM
    case 'M': return mods.ctrl ? KeyCtrlEnter : KeyEnter;  // keypad Enter, application mode
    default: break;
  }
  if (final >= 'j' && final <= 'y') {  // keypad characters in application mode
    static constexpr char kPad[] = "*+,-./0123456789";
    return CharKey(uint8_t(kPad[final - 'j']));
  }
  return 0;
}

}  // namespace

uint16_t CtrlKey(char letter) {
  uint8_t ch = uint8_t(letter);
  if (ch >= 'a' && ch <= 'z') ch = uint8_t(ch - 32);
  if (ch < 'A' || ch > 'Z') return 0;
  return uint16_t(kScan[ch - 0x20] << 8 | (ch - 'A' + 1));
}

uint16_t CharKey(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return uint16_t(kScan[ch - 0x20] << 8 | ch);
  return ch;
}

KeyDecode DecodeKeys(std::string_view bytes, bool utf8Input, bool timedOut, bool afterCr) {
  KeyDecode out;
  const size_t n = bytes.size();
  size_t i = 0;
  if (afterCr && n > 0 && (bytes[0] == '\n' || bytes[0] == '\0')) i = 1;  // the rest of an Enter
  auto at = [&](size_t k) { return uint8_t(bytes[k]); };
  auto emit = [&](uint16_t key) {
    if (key) out.keys.push_back(key);
  };
  while (i < n) {
    uint8_t b = at(i);
    if (b == 0x1B) {
      if (i + 1 >= n) {
        if (!timedOut) break;
        emit(KeyEscape);
        ++i;
        continue;
      }
      uint8_t next = at(i + 1);
      if (next == '[') {
        size_t j = i + 2;
        if (j < n && at(j) == '[') {  // Linux console F1-F5: ESC [ [ A..E
          if (j + 1 >= n) {
            if (!timedOut) break;
            emit(KeyEscape);
            ++i;
            continue;
          }
          uint8_t f = at(j + 1);
          if (f >= 'A' && f <= 'E') emit(uint16_t((0x3B + f - 'A') << 8));
          i = j + 2;
          continue;
        }
        size_t start = j;
        while (j < n && at(j) >= 0x30 && at(j) <= 0x3F && j - start < 40) ++j;
        size_t paramEnd = j;
        while (j < n && at(j) >= 0x20 && at(j) <= 0x2F && j - start < 40) ++j;
        if (j >= n) {
          if (!timedOut) break;
          emit(KeyEscape);  // the user typed Escape and then these characters
          ++i;
          continue;
        }
        uint8_t f = at(j);
        if (f < 0x40 || f > 0x7E) {
          // Not a sequence after all (too long, or broken off): drop the introducer.
          i = (j - start >= 40) ? j : i + 2;
          continue;
        }
        if (paramEnd == j) emit(CsiKey(bytes.substr(start, paramEnd - start), char(f)));
        i = j + 1;
        continue;
      }
      if (next == 'O') {
        size_t j = i + 2;
        while (j < n && at(j) >= 0x30 && at(j) <= 0x3F && j - (i + 2) < 16) ++j;
        if (j >= n) {
          if (!timedOut) break;
          emit(KeyEscape);
          ++i;
          continue;
        }
        uint8_t f = at(j);
        if (f < 0x40 || f > 0x7E) {
          i += 2;  // not a key after all: drop the introducer
          continue;
        }
        emit(Ss3Key(bytes.substr(i + 2, j - (i + 2)), f));
        i = j + 1;
        continue;
      }
      if (next == 0x1B) {
        emit(KeyEscape);
        ++i;
        continue;
      }
      uint16_t alt = AltKey(next);
      if (alt) {
        emit(alt);
        i += 2;
      } else {
        emit(KeyEscape);
        ++i;
      }
      continue;
    }
    if (b == 0x0D) {
      // Telnet's CR LF and CR NUL are one Enter, not Enter and Ctrl-Enter.
      emit(KeyEnter);
      if (i + 1 >= n) {
        out.endsWithCr = true;  // an LF or NUL may still come; the caller drops it
        ++i;
        continue;
      }
      i += (at(i + 1) == 0x0A || at(i + 1) == 0x00) ? 2 : 1;
      continue;
    }
    if (b == 0x00) {  // padding
      ++i;
      continue;
    }
    if (b < 0x20) {
      emit(ControlByteKey(b));
      ++i;
      continue;
    }
    if (b == 0x7F) {
      emit(KeyBackspace);
      ++i;
      continue;
    }
    if (b < 0x80 || !utf8Input) {
      emit(CharKey(b));
      ++i;
      continue;
    }
    // UTF-8: a lead byte and its continuation bytes.
    size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0) {  // a stray continuation byte or an invalid lead
      ++i;
      continue;
    }
    char32_t cp = b & (0x7F >> len);
    size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      uint8_t c = at(i + k);
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (k < len) {
      if (i + k >= n && !timedOut) break;  // the rest of the character is still coming
      i += k;                               // broken character: dropped
      continue;
    }
    int ch = UnicodeToCp437(cp);
    if (ch >= 0x80) emit(CharKey(uint8_t(ch)));  // characters CP437 lacks are dropped
    i += len;
  }
  out.used = i;
  return out;
}

std::string KeyName(uint16_t key) {
  switch (key) {
    case KeyEnter: return "Enter";
    case KeyCtrlEnter: return "Ctrl-Enter";
    case KeyEscape: return "Escape";
    case KeyBackspace: return "Backspace";
    case KeyTab: return "Tab";
    case KeyUp: return "Up";
    case KeyDown: return "Down";
    case KeyLeft: return "Left";
    case KeyRight: return "Right";
    case KeyHome: return "Home";
    case KeyEnd: return "End";
    case KeyPgUp: return "PgUp";
    case KeyPgDn: return "PgDn";
    case KeyIns: return "Ins";
    case KeyDel: return "Del";
    default: break;
  }
  char buf[16];
  uint8_t ch = KeyChar(key);
  if (ch >= 1 && ch <= 26 && CtrlKey(char('A' + ch - 1)) == key) {
    std::snprintf(buf, sizeof buf, "Ctrl-%c", 'A' + ch - 1);
  } else if (ch >= 0x20 && ch < 0x7F) {
    std::snprintf(buf, sizeof buf, "'%c'", ch);
  } else {
    std::snprintf(buf, sizeof buf, "0x%04X", key);
  }
  return buf;
}

}  // namespace vor
