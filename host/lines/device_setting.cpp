#include "host/lines/device_setting.h"

#include <cstdlib>

namespace host {

namespace {

// The text after `prefix` when `text` starts with it and goes on past it.
bool after_prefix(const std::string& text, const char* prefix, std::string& rest) {
  const std::string start(prefix);
  if (text.size() <= start.size() || text.compare(0, start.size(), start) != 0) return false;
  rest = text.substr(start.size());
  return true;
}

bool valid_port(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const int port = std::atoi(text.c_str());
  return port >= 1 && port <= 65535;
}

}  // namespace

bool parse_line_setting(const std::string& text, LineSetting& setting, std::string& error) {
  setting = {};
  if (text == "none") return true;
  if (text == "modem" || text == "pty") {
    setting.kind = text == "modem" ? LineSetting::MODEM : LineSetting::PTY;
    return true;
  }
  if (after_prefix(text, "tty:", setting.target)) {
    setting.kind = LineSetting::TTY;
    return true;
  }
  if (text.compare(0, 4, "tcp:") == 0) {
    setting.target = text.substr(4);
    std::string host;
    std::string port;
    if (split_host_port(setting.target, host, port) && valid_port(port)) {
      setting.kind = LineSetting::TCP;
      return true;
    }
    error = "\"" + text + "\" needs a host and a port from 1 to 65535, as tcp:HOST:PORT";
    return false;
  }
  error = "\"" + text + "\" is none of modem, tty:PATH, tcp:HOST:PORT, pty, none";
  return false;
}

bool parse_printer_setting(const std::string& text, PrinterSetting& setting, std::string& error) {
  setting = {};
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
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return !host.empty() && !port.empty();
}

}  // namespace host
