/*
 * Keeps one line of notice text and renders it as screen cells on request; a newer text replaces
 * the older without counting as fresh.
 */
#include "host/common/host_notice.h"

namespace host {

bool HostNotice::show(const std::string& text) {
  const bool fresh = text_.empty();
  text_ = text;
  return fresh;
}

std::array<uint8_t, HostNotice::COLUMNS * 2> HostNotice::cells() const {
  std::array<uint8_t, COLUMNS * 2> row{};
  for (int column = 0; column < COLUMNS; ++column) {
    uint8_t character = ' ';
    // At column 0 this wraps to a huge value, hence the column test below. Column 1 shows
    // text_[0], so 79 characters fit.
    const size_t at = static_cast<size_t>(column) - 1;  // one blank before the text
    if (column > 0 && at < text_.size()) {
      const auto byte = static_cast<uint8_t>(text_[at]);
      character = byte >= 0x20 && byte < 0x7F ? byte : '?';  // names come from the user's paths
    }
    row[column * 2] = character;
    row[column * 2 + 1] = ATTRIBUTE;
  }
  return row;
}

std::string characters_dropped(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " character" : " characters") + " dropped";
}

}  // namespace host
