// What the host must tell the user at once, over the modelled screen: characters dropped on a
// line, a modem's failure reply. One line over the bottom row, with the bell, until the next key;
// the machine's video memory underneath is never touched, only what the terminal shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace host {

class HostNotice {
 public:
  static constexpr int COLUMNS = 80;
  static constexpr uint8_t ATTRIBUTE = 0x70;  // black on light grey, plain on every adapter

  // Shows `text`; true when it was not showing before (the caller rings the bell then).
  bool show(const std::string& text);
  // The next key has come.
  void dismiss() { text_.clear(); }
  bool showing() const { return !text_.empty(); }
  const std::string& text() const { return text_; }
  // The bottom row as (character, attribute) cells: a blank, then the text with every byte that
  // is not printable ASCII shown as '?', cut or padded with blanks to the width.
  std::array<uint8_t, COLUMNS * 2> cells() const;

 private:
  std::string text_;
};

// "1 character dropped", "3 characters dropped": what a notice of dropped characters says.
std::string characters_dropped(uint64_t count);

}  // namespace host
