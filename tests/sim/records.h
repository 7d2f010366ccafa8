// Record file contents as tests write and expect them: every field blank-padded (or cut) to its
// width, then CR LF.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

namespace sim {

inline std::string padded(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.append(width - out.size(), ' ');
  return out;
}

// "R" and 7 give "R7".
inline std::string numbered(const char* prefix, int number) {
  std::string out = prefix;
  out += std::to_string(number);
  return out;
}

// One record of (text, width) fields.
inline std::string record_of(std::initializer_list<std::pair<std::string, size_t>> fields) {
  std::string out;
  for (const auto& [text, width] : fields) out += padded(text, width);
  return out + "\r\n";
}

// A record of PHONE.DAT: name, number to dial, wait seconds and digits to send (15, 35, 2, 15).
inline std::string phone_record(const std::string& name, const std::string& number = "",
                                const std::string& wait = "", const std::string& digits = "") {
  return record_of({{name, 15}, {number, 35}, {wait, 2}, {digits, 15}});
}

}  // namespace sim
