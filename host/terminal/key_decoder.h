// The terminal's input bytes turned into what a PC keyboard and mouse would have produced: BIOS
// keystrokes (scan code, character, shift flags), mouse button releases and Ctrl-Break. A pure
// function: the back end keeps the bytes that begin an unfinished sequence and calls it again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/backend.h"

namespace host {

// SUSPEND is Ctrl-Z, which a terminal program takes as the shell's job control does: it is never
// a key of the PC.
enum class InputKind : uint8_t { KEY, MOUSE_RELEASE, BREAK, SUSPEND };

struct InputEvent {
  InputKind kind = InputKind::KEY;
  pc::Keystroke key{};         // for KEY
  pc::MouseRelease release{};  // for MOUSE_RELEASE
  bool operator==(const InputEvent&) const = default;
};

struct DecodedInput {
  std::vector<InputEvent> events;
  size_t consumed = 0;   // bytes used; the rest begin a sequence that has not finished arriving
  size_t untypable = 0;  // characters typed that code page 437 lacks (a euro sign, say), dropped
};

// Key sequences the terminal's own description names (terminfo), tried before the common forms.
struct KeyTable {
  std::vector<std::pair<std::string, pc::Keystroke>> keys;
};

// The terminfo capabilities of the keys the program reads, with the keystroke each one is.
const std::vector<std::pair<const char*, pc::Keystroke>>& terminfo_key_names();

// Decodes `bytes` as far as they go. With `complete`, no more bytes are coming for now (the escape
// delay has passed), so an unfinished sequence is taken as it stands: a lone ESC is the Esc key.
// `utf8` says the terminal sends UTF-8; otherwise bytes of 80h and above are Latin-1.
DecodedInput decode_terminal_input(std::string_view bytes, bool utf8, bool complete,
                                   const KeyTable* terminal_keys = nullptr);

}  // namespace host
