/*
 * Parses the settings a user writes for lines, printers and network addresses into their parts.
 * Lines are matched against the table from line_kinds(), so the accepted forms and the error text
 * both follow that table, while the printer forms are fixed here. The two setting parsers reset
 * their result first and fill `error` when they refuse.
 */
#include "host/lines/device_setting.h"

#include "host/lines/line_kinds.h"

namespace host {

namespace {

// The text after `prefix` when `text` starts with it and goes on past it.
bool after_prefix(const std::string& text, const char* prefix, std::string& rest) {
  const std::string start(prefix);
  // The prefix alone does not count: "file:" with no path falls through to the error.
  if (text.size() <= start.size() || text.compare(0, start.size(), start) != 0) return false;
  rest = text.substr(start.size());
  return true;
}

}  // namespace

bool parse_line_setting(const std::string& text, LineSetting& setting, std::string& error) {
  setting = {};
  std::string choices;
  for (const LineKind& kind : line_kinds()) {
    // Gathered while searching, so the list is complete just when no kind has matched and the
    // error needs it.
    choices += std::string(choices.empty() ? "" : ", ") + kind.syntax;
    if (!kind.has_target) {
      if (text != kind.name) continue;
    } else {
      const std::string prefix = std::string(kind.name) + ":";
      if (text.compare(0, prefix.size(), prefix) != 0) continue;
      setting.target = text.substr(prefix.size());
      if (kind.check == nullptr && setting.target.empty()) continue;  // "tty:" names nothing
      // The kind's name has matched by now, so a refusal is final and the message is left to
      // check().
      if (kind.check && !kind.check(text, setting.target, error)) return false;
    }
    setting.kind = &kind;
    return true;
  }
  error = "\"" + text + "\" is none of " + choices;
  return false;
}

bool parse_printer_setting(const std::string& text, PrinterSetting& setting, std::string& error) {
  setting = {};
  // The reset setting already stands for no printer.
  if (text == "none") return true;
  if (after_prefix(text, "file:", setting.target)) {
    setting.kind = PrinterSetting::FILE;
    return true;
  }
  if (after_prefix(text, "cmd:", setting.target)) {
    setting.kind = PrinterSetting::COMMAND;
    return true;
  }
  error = "\"" + text + "\" is none of file:PATH, cmd:COMMAND, none";
  return false;
}

bool split_host_port(const std::string& address, std::string& host, std::string& port) {
  // The last colon splits, so an IPv6 address in brackets keeps its own: "[::1]:23" gives "::1"
  // and "23".
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // `host` and `port` may have been overwritten even when this returns false, as for "host:".
  return !host.empty() && !port.empty();
}

}  // namespace host
