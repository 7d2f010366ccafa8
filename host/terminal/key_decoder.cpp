#include "host/terminal/key_decoder.h"

#include <array>
#include <cstring>
#include <optional>

#include "platform/cp437.h"
#include "platform/scan_codes.h"

namespace host {

namespace {

using pc::Keystroke;

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CTRL_C = 0x03;
constexpr uint8_t CTRL_Z = 0x1A;
constexpr uint8_t DEL = 0x7F;
// A sequence that reaches this length without its final byte is noise, not a key.
constexpr size_t MAX_SEQUENCE = 48;
constexpr int MAX_PARAMS = 4;

constexpr uint8_t SHIFT = pc::SHIFT_LEFT;
constexpr uint8_t CTRL = pc::SHIFT_CTRL;
constexpr uint8_t ALT = pc::SHIFT_ALT;

using pc::NamedKey;
using enum pc::NamedKey;

InputEvent key_event(Keystroke key) {
  InputEvent event;
  event.key = key;
  return event;
}

InputEvent break_event() {
  InputEvent event;
  event.kind = InputKind::BREAK;
  return event;
}

InputEvent suspend_event() {
  InputEvent event;
  event.kind = InputKind::SUSPEND;
  return event;
}

InputEvent named_key(NamedKey name, uint8_t flags) {
  const pc::KeyScans& k = pc::scans_of(name);
  uint8_t scan = k.plain;
  if (flags & CTRL) {
    scan = k.ctrl;
  } else if (flags & ALT) {
    scan = k.alt;
  } else if (flags & SHIFT) {
    scan = k.shifted;
  }
  return key_event({scan, 0, flags});
}

// xterm's modifier parameter: 1 + a bit mask of Shift 1, Alt 2, Ctrl 4 (Meta 8 counts as Alt).
uint8_t modifier_flags(int parameter) {
  if (parameter < 2) return 0;
  const int mask = parameter - 1;
  uint8_t flags = 0;
  if (mask & 1) flags |= SHIFT;
  if (mask & (2 | 8)) flags |= ALT;
  if (mask & 4) flags |= CTRL;
  return flags;
}

bool is_shifted_ascii(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c != 0 && std::strchr("!@#$%^&*()_+{}:\"~<>?|", c));
}

// A character key pressed with `flags` (from CSI u, CSI 27;m;c~ or an ESC prefix for Alt).
std::optional<InputEvent> character_key(uint32_t c, uint8_t flags) {
  switch (c) {
    case '\t':
      if (flags & SHIFT) return key_event({pc::SCAN_TAB, 0, flags});
      if (flags & ALT) return key_event({pc::SCAN_ALT_TAB, 0, flags});
      return key_event({pc::SCAN_TAB, '\t', flags});
    case '\r':
      return key_event({pc::SCAN_ENTER, static_cast<uint8_t>(flags & CTRL ? '\n' : '\r'), flags});
    case ESC:
      return key_event({pc::SCAN_ESC, ESC, flags});
    case '\b':
    case DEL:
      if (flags & ALT) return key_event({pc::SCAN_BACKSPACE, 0, flags});
      return key_event(
          {pc::SCAN_BACKSPACE, static_cast<uint8_t>(flags & CTRL ? DEL : '\b'), flags});
    default:
      break;
  }
  if (c >= 0x20 && c < DEL) {
    const uint8_t ascii = static_cast<uint8_t>(c);
    const uint8_t scan = pc::scan_of_character(static_cast<char>(ascii));
    if (flags & CTRL) {
      if ((ascii | 0x20) == 'c') return break_event();
      if ((ascii | 0x20) == 'z') return suspend_event();
      if (ascii >= '@' && ascii <= '~' && ascii != '`') {
        return key_event({scan, static_cast<uint8_t>(ascii & 0x1F), flags});
      }
      return std::nullopt;  // the PC has no Ctrl form of this key
    }
    if (flags & ALT) {
      static constexpr std::string_view DIGIT_ROW = "1234567890-=";
      const size_t digit = DIGIT_ROW.find(static_cast<char>(ascii));
      if (digit != std::string_view::npos) {
        return key_event({static_cast<uint8_t>(pc::SCAN_ALT_DIGIT_ROW + digit), 0, flags});
      }
      if (scan == 0) return std::nullopt;
      return key_event({scan, 0, flags});
    }
    if (is_shifted_ascii(ascii)) flags |= SHIFT;
    return key_event({scan, ascii, flags});
  }
  if (c < 0x20 || (c >= 0x80 && c < 0xA0)) return std::nullopt;
  const uint8_t byte = cp437_from_unicode(static_cast<char32_t>(c));
  if (byte == 0) return std::nullopt;
  return key_event({0, byte, flags});
}

// One C0 control byte, typed as such.
std::optional<InputEvent> control_key(uint8_t b) {
  switch (b) {
    case 0x00:
      return key_event({pc::scan_of_character('2'), 0, CTRL});  // Ctrl-@ is the PC's Ctrl-2
    case CTRL_C:
      return break_event();
    case CTRL_Z:
      return suspend_event();
    case '\b':
    case DEL:
      return key_event({pc::SCAN_BACKSPACE, '\b', 0});
    case '\t':
      return key_event({pc::SCAN_TAB, '\t', 0});
    case '\r':
    case '\n':  // pasted line ends arrive as LF: they are Enter as typed
      return key_event({pc::SCAN_ENTER, '\r', 0});
    case 0x1C:
      return key_event({pc::SCAN_BACKSLASH, 0x1C, CTRL});
    case 0x1D:
      return key_event({pc::scan_of_character(']'), 0x1D, CTRL});
    case 0x1E:
      return key_event({pc::scan_of_character('6'), 0x1E, CTRL});
    case 0x1F:
      return key_event({pc::scan_of_character('-'), 0x1F, CTRL});
    default:
      break;
  }
  if (b >= 0x01 && b <= 0x1A) {
    return key_event({pc::scan_of_character(static_cast<char>('a' + b - 1)), b, CTRL});
  }
  return std::nullopt;
}

// --- escape sequences ---

enum class Parse : uint8_t { DONE, NEED_MORE, BAD };

struct Sequence {
  char introducer = '[';  // '[' CSI, 'O' SS3
  char prefix = 0;  // '<', '>', '?', '=' before the parameters; 'L' Linux F-key; 'X' X10 mouse
  std::array<int, MAX_PARAMS> params{};
  int count = 0;  // parameters given
  char final = 0;
  std::array<uint8_t, 3> raw{};  // the X10 mouse report's three bytes
  size_t length = 0;
};

int param(const Sequence& s, int index, int fallback) {
  return index < s.count && s.params[index] > 0 ? s.params[index] : fallback;
}

// ESC [ [ A..E, the Linux console's F1-F5; `i` is at the second '['.
Parse parse_linux_function_key(std::string_view bytes, size_t start, size_t i, Sequence& s) {
  if (i + 1 >= bytes.size()) return Parse::NEED_MORE;
  s.prefix = 'L';
  s.final = bytes[i + 1];
  s.length = i + 2 - start;
  return Parse::DONE;
}

// ESC [ M and three raw bytes, an X10 mouse report; `i` is at the 'M'.
Parse parse_x10_mouse(std::string_view bytes, size_t start, size_t i, Sequence& s) {
  if (i + 3 >= bytes.size()) return Parse::NEED_MORE;
  s.prefix = 'X';
  for (int k = 0; k < 3; ++k) s.raw[k] = static_cast<uint8_t>(bytes[i + 1 + k]);
  s.length = i + 4 - start;
  return Parse::DONE;
}

// Where the parameters stand while their bytes arrive.
struct ParameterState {
  bool in_sub_parameter = false;  // after a ':', whose digits are not kept
  bool after_digit = false;
};

// A digit, ';' or ':' of the parameters; false for any other byte.
bool take_parameter_byte(uint8_t b, Sequence& s, ParameterState& state) {
  if (b >= '0' && b <= '9') {
    if (s.count == 0) s.count = 1;
    if (!state.in_sub_parameter && s.count <= MAX_PARAMS) {
      int& p = s.params[s.count - 1];
      p = p > 65535 ? p : p * 10 + (b - '0');
    }
    state.after_digit = true;
    return true;
  }
  if (b == ';') {
    s.count = (s.count == 0 ? 1 : s.count) + 1;
    state = {};
    return true;
  }
  if (b == ':') {
    state.in_sub_parameter = true;
    return true;
  }
  return false;
}

// The parameters, intermediate bytes and final byte from bytes[i] on.
Parse parse_parameters(std::string_view bytes, size_t start, size_t i, Sequence& s) {
  ParameterState state;
  for (; i < bytes.size(); ++i) {
    // Noise: dropped at the same length whether it arrived whole or in pieces, so that it never
    // piles up and where the reads split it changes nothing.
    if (i - start >= MAX_SEQUENCE) {
      s.length = i - start;
      return Parse::BAD;
    }
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (take_parameter_byte(b, s, state)) continue;
    if (b == '$' && state.after_digit) {  // rxvt's Shift form ends in '$'
      s.final = '$';
    } else if (b >= 0x20 && b <= 0x2F) {
      state.after_digit = false;
      continue;  // intermediate bytes
    } else if (b >= 0x40 && b <= 0x7E) {
      s.final = static_cast<char>(b);
    } else {
      s.length = i - start;
      return Parse::BAD;
    }
    s.count = s.count > MAX_PARAMS ? MAX_PARAMS : s.count;
    s.length = i + 1 - start;
    return Parse::DONE;
  }
  return Parse::NEED_MORE;
}

// The CSI or SS3 sequence at bytes[start] (its ESC): the two forms of their own, else a prefix
// byte and the parameters up to the final byte.
Parse parse_sequence(std::string_view bytes, size_t start, Sequence& s) {
  s.introducer = static_cast<char>(bytes[start + 1]);
  size_t i = start + 2;
  if (i >= bytes.size()) return Parse::NEED_MORE;
  if (s.introducer == '[' && bytes[i] == '[') return parse_linux_function_key(bytes, start, i, s);
  if (s.introducer == '[' && bytes[i] == 'M') return parse_x10_mouse(bytes, start, i, s);
  if (s.introducer == '[' && std::strchr("<>?=", bytes[i]) && bytes[i] != 0) s.prefix = bytes[i++];
  return parse_parameters(bytes, start, i, s);
}

InputEvent mouse_release(uint8_t button, int row, int column) {
  InputEvent event;
  event.kind = InputKind::MOUSE_RELEASE;
  event.release.button = button;
  event.release.row = static_cast<uint8_t>(row < 0 ? 0 : row > 255 ? 255 : row);
  event.release.column = static_cast<uint8_t>(column < 0 ? 0 : column > 255 ? 255 : column);
  return event;
}

std::optional<InputEvent> mouse_event(const Sequence& s) {
  if (s.prefix == 'X') {
    const int b = s.raw[0] - 32;
    if ((b & 3) != 3 || (b & 64)) return std::nullopt;  // only releases; which button is unknown
    return mouse_release(pc::MOUSE_LEFT, s.raw[2] - 33, s.raw[1] - 33);
  }
  if (s.final != 'm' || s.count < 3) return std::nullopt;
  const int b = s.params[0];
  if (b & (32 | 64)) return std::nullopt;  // motion and wheel
  static constexpr uint8_t BUTTONS[] = {pc::MOUSE_LEFT, pc::MOUSE_MIDDLE, pc::MOUSE_RIGHT,
                                        pc::MOUSE_LEFT};
  return mouse_release(BUTTONS[b & 3], s.params[2] - 1, s.params[1] - 1);
}

// CSI n ~ and rxvt's CSI n ^ / $ / @.
std::optional<InputEvent> tilde_key(const Sequence& s) {
  const int code = param(s, 0, 0);
  uint8_t flags = 0;
  if (s.final == '~') flags = modifier_flags(param(s, 1, 1));
  if (s.final == '^') flags = CTRL;
  if (s.final == '$') flags = SHIFT;
  if (s.final == '@') flags = CTRL | SHIFT;
  if (code == 27 && s.final == '~') {  // modifyOtherKeys: CSI 27 ; modifiers ; character ~
    return character_key(static_cast<uint32_t>(param(s, 2, 0)), modifier_flags(param(s, 1, 1)));
  }
  switch (code) {
    case 1:
    case 7:
      return named_key(HOME, flags);
    case 2:
      return named_key(INSERT, flags);
    case 3:
      return named_key(DELETE, flags);
    case 4:
    case 8:
      return named_key(END, flags);
    case 5:
      return named_key(PGUP, flags);
    case 6:
      return named_key(PGDN, flags);
    case 23:
      return named_key(F11, flags);
    case 24:
      return named_key(F12, flags);
    default:
      break;
  }
  if (code >= 11 && code <= 15) return named_key(pc::function_key(code - 10), flags);
  if (code >= 17 && code <= 21) return named_key(pc::function_key(code - 11), flags);
  return std::nullopt;  // includes the paste brackets 200~ and 201~
}

// Final bytes shared by CSI and SS3: cursor keys, Home, End, F1-F4.
std::optional<InputEvent> lettered_key(char final, uint8_t flags) {
  switch (final) {
    case 'A':
      return named_key(UP, flags);
    case 'B':
      return named_key(DOWN, flags);
    case 'C':
      return named_key(RIGHT, flags);
    case 'D':
      return named_key(LEFT, flags);
    case 'H':
      return named_key(HOME, flags);
    case 'F':
      return named_key(END, flags);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return named_key(pc::function_key(final - 'P' + 1), flags);
    default:
      return std::nullopt;
  }
}

// rxvt's lower-case cursor finals: Shift after CSI, Ctrl after SS3.
std::optional<InputEvent> rxvt_arrow(char final, uint8_t flags) {
  static constexpr NamedKey ARROWS[] = {UP, DOWN, RIGHT, LEFT};
  return named_key(ARROWS[final - 'a'], flags);
}

std::optional<InputEvent> csi_event(const Sequence& s) {
  if (s.prefix == 'L') {
    if (s.final >= 'A' && s.final <= 'E') return named_key(pc::function_key(s.final - 'A' + 1), 0);
    return std::nullopt;
  }
  if (s.prefix == 'X' || s.prefix == '<') return mouse_event(s);
  if (s.prefix != 0) return std::nullopt;  // replies to queries, never keys
  if (std::strchr("~^$@", s.final)) return tilde_key(s);
  if (s.final == 'u') {
    return character_key(static_cast<uint32_t>(param(s, 0, 0)), modifier_flags(param(s, 1, 1)));
  }
  if (s.final == 'Z')
    return key_event(
        {pc::SCAN_TAB, 0, static_cast<uint8_t>(SHIFT | modifier_flags(param(s, 1, 1)))});
  if (s.final >= 'a' && s.final <= 'd') return rxvt_arrow(s.final, SHIFT);
  // CSI 1 ; m X carries the modifiers in the second parameter.
  return lettered_key(s.final, modifier_flags(param(s, 1, 1)));
}

std::optional<InputEvent> ss3_event(const Sequence& s) {
  // Older xterms put the modifier first: ESC O 5 P.
  const uint8_t flags = modifier_flags(s.count >= 2 ? param(s, 1, 1) : param(s, 0, 1));
  if (s.final >= 'a' && s.final <= 'd') return rxvt_arrow(s.final, CTRL);
  if (s.final == 'M') return key_event({pc::SCAN_ENTER, '\r', flags});  // keypad Enter
  // The application keypad: j * k + l , m - n . o / p..y 0..9, X =.
  static constexpr std::string_view KEYPAD_FINALS = "jklmnopqrstuvwxyX";
  static constexpr std::string_view KEYPAD_CHARACTERS = "*+,-./0123456789=";
  const size_t at = KEYPAD_FINALS.find(s.final);
  if (at != std::string_view::npos)
    return character_key(static_cast<uint8_t>(KEYPAD_CHARACTERS[at]), 0);
  return lettered_key(s.final, flags);
}

// ESC followed by a byte that starts no sequence: Alt with that key, or Esc on its own.
size_t decode_escape_prefix(std::string_view bytes, size_t i, std::vector<InputEvent>& out) {
  const uint8_t next = static_cast<uint8_t>(bytes[i + 1]);
  if (next >= 0x20 && next <= DEL) {
    if (auto event = character_key(next, ALT)) {
      out.push_back(*event);
      return 2;
    }
  }
  out.push_back(key_event({pc::SCAN_ESC, ESC, 0}));
  return 1;
}

// Decodes a UTF-8 (or Latin-1) character at bytes[i]; 0 when it has not fully arrived.
// A character typed: its key, or counted as one the PC has no code for (never a control).
void add_character(char32_t code, DecodedInput& out) {
  if (auto event = character_key(code, 0)) {
    out.events.push_back(*event);
  } else if (code >= 0xA0) {
    ++out.untypable;
  }
}

size_t decode_character(std::string_view bytes, size_t i, bool utf8, bool complete,
                        DecodedInput& out) {
  const uint8_t lead = static_cast<uint8_t>(bytes[i]);
  if (!utf8 || lead < 0x80) {
    add_character(lead, out);
    return 1;
  }
  size_t length = 0;
  char32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07;
  } else {
    return 1;  // a stray continuation byte
  }
  for (size_t k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) return complete ? bytes.size() - i : 0;
    const uint8_t b = static_cast<uint8_t>(bytes[i + k]);
    if ((b & 0xC0) != 0x80) return k;  // broken: drop what came so far
    code = code << 6 | (b & 0x3F);
  }
  add_character(code, out);
  return length;
}

enum class Match : uint8_t { NONE, PREFIX, FULL };

// A terminfo key at bytes[i]: FULL with its length, PREFIX when the bytes may still become one.
Match match_terminal_key(std::string_view bytes, size_t i, const KeyTable& table,
                         pc::Keystroke& key, size_t& length) {
  const std::string_view rest = bytes.substr(i);
  Match best = Match::NONE;
  for (const auto& [sequence, stroke] : table.keys) {
    if (rest.size() >= sequence.size() && rest.compare(0, sequence.size(), sequence) == 0) {
      key = stroke;
      length = sequence.size();
      return Match::FULL;
    }
    if (sequence.compare(0, rest.size(), rest) == 0) best = Match::PREFIX;
  }
  return best;
}

// An ESC at bytes[i] and what follows it: a key of the terminal's own, a sequence, Alt with a
// key, or Esc itself. The bytes used; 0 when the rest has not arrived yet.
size_t decode_escape(std::string_view bytes, size_t i, bool complete, const KeyTable* terminal_keys,
                     std::vector<InputEvent>& out) {
  if (terminal_keys) {
    pc::Keystroke stroke;
    size_t length = 0;
    const Match match = match_terminal_key(bytes, i, *terminal_keys, stroke, length);
    if (match == Match::FULL) {
      out.push_back(key_event(stroke));
      return length;
    }
    if (match == Match::PREFIX && !complete) return 0;
  }
  if (i + 1 >= bytes.size()) {
    if (!complete) return 0;
    out.push_back(key_event({pc::SCAN_ESC, ESC, 0}));
    return 1;
  }
  const char next = bytes[i + 1];
  if (next != '[' && next != 'O') return decode_escape_prefix(bytes, i, out);
  Sequence s;
  const Parse parsed = parse_sequence(bytes, i, s);
  if (parsed == Parse::NEED_MORE) {
    if (!complete) return 0;
    // What arrived was typed, not sent as a key's sequence: Esc, then the rest as typed.
    out.push_back(key_event({pc::SCAN_ESC, ESC, 0}));
    return 1;
  }
  if (parsed == Parse::DONE) {
    auto event = s.introducer == '[' ? csi_event(s) : ss3_event(s);
    if (event) out.push_back(*event);
  }
  return s.length;
}

}  // namespace

const std::vector<std::pair<const char*, pc::Keystroke>>& terminfo_key_names() {
  static const std::vector<std::pair<const char*, pc::Keystroke>> names = [] {
    std::vector<std::pair<const char*, pc::Keystroke>> n = {
        {"kcuu1", named_key(UP, 0).key},     {"kcud1", named_key(DOWN, 0).key},
        {"kcub1", named_key(LEFT, 0).key},   {"kcuf1", named_key(RIGHT, 0).key},
        {"khome", named_key(HOME, 0).key},   {"kend", named_key(END, 0).key},
        {"kpp", named_key(PGUP, 0).key},     {"knp", named_key(PGDN, 0).key},
        {"kich1", named_key(INSERT, 0).key}, {"kdch1", named_key(DELETE, 0).key},
        {"kcbt", {pc::SCAN_TAB, 0, SHIFT}},  {"kHOM5", named_key(HOME, CTRL).key},
        {"kEND5", named_key(END, CTRL).key},
    };
    static constexpr const char* F_KEYS[] = {"kf1", "kf2", "kf3", "kf4", "kf5",
                                             "kf6", "kf7", "kf8", "kf9", "kf10"};
    for (int f = 0; f < 10; ++f)
      n.push_back({F_KEYS[f], named_key(pc::function_key(f + 1), 0).key});
    return n;
  }();
  return names;
}

DecodedInput decode_terminal_input(std::string_view bytes, bool utf8, bool complete,
                                   const KeyTable* terminal_keys) {
  DecodedInput result;
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    size_t used = 0;
    if (b == ESC) {
      used = decode_escape(bytes, i, complete, terminal_keys, result.events);
    } else if (b < 0x20 || b == DEL) {
      if (auto event = control_key(b)) result.events.push_back(*event);
      used = 1;
    } else {
      used = decode_character(bytes, i, utf8, complete, result);
    }
    if (used == 0) break;
    i += used;
  }
  result.consumed = i;
  return result;
}

}  // namespace host
