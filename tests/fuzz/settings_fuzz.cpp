// The host settings from arbitrary command lines and environments: parsing never traps, a refusal
// says why in printable text, and an option wins over its variable, so a bad variable behind a
// given option is never read.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host/settings/settings.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

struct Named {
  const char* option;
  const char* variable;
};
constexpr Named SETTINGS[] = {
    {"com1", "PAGEDIAL_COM1"},           {"com2", "PAGEDIAL_COM2"},
    {"com3", "PAGEDIAL_COM3"},           {"com4", "PAGEDIAL_COM4"},
    {"modem-log", "PAGEDIAL_MODEM_LOG"}, {"pty-link", "PAGEDIAL_PTY_LINK"},
    {"printer", "PAGEDIAL_PRINTER"},     {"adapter", "PAGEDIAL_ADAPTER"},
    {"blink", "PAGEDIAL_BLINK"},         {"lock-folder", "PAGEDIAL_LOCK_FOLDER"},
};
constexpr size_t SETTING_COUNT = sizeof SETTINGS / sizeof SETTINGS[0];

// Values that are often right, so that the parse gets past the first setting.
const char* const GOOD_VALUES[] = {
    "modem",        "none",   "pty", "tty:/dev/null", "tcp:localhost:7000",
    "file:out.txt", "cmd:lp", "vga", "ega-mono",      "blink",
    "bright",       "log.txt"};

std::string value_from(fuzz::Input& in) {
  const uint8_t choice = in.byte();
  if (choice < 128) return GOOD_VALUES[choice % (sizeof GOOD_VALUES / sizeof GOOD_VALUES[0])];
  return in.piece();
}

auto comparable(const host::Settings& s) {
  return std::tie(s.com, s.modem_log, s.pty_link, s.printer, s.adapter, s.blink, s.help, s.version);
}

struct Parse {
  bool ok = false;
  host::Settings settings;
  std::string error;
};

Parse parse(const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment) {
  Parse p;
  p.ok = host::parse_settings(
      arguments,
      [&environment](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
      },
      p.settings, p.error);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  bool given[SETTING_COUNT] = {};
  bool raw = false;  // an argument of arbitrary text: which options it gives is not known
  while (!in.empty()) {
    const uint8_t op = in.byte();
    const Named& setting = SETTINGS[(op >> 2) % SETTING_COUNT];
    switch (op & 3) {
      case 0:
        environment[setting.variable] = value_from(in);
        break;
      case 1:
        arguments.push_back(std::string("--") + setting.option + "=" + value_from(in));
        given[(op >> 2) % SETTING_COUNT] = true;
        break;
      case 2:
        arguments.push_back(std::string("--") + setting.option);
        arguments.push_back(value_from(in));
        given[(op >> 2) % SETTING_COUNT] = true;
        break;
      default:
        arguments.push_back(in.piece());
        raw = true;
        break;
    }
  }
  const Parse first = parse(arguments, environment);
  if (!first.ok) {
    FUZZ_CHECK(!first.error.empty());
    for (const char c : first.error) FUZZ_CHECK(static_cast<uint8_t>(c) >= 0x20 && c != 0x7F);
  }
  if (raw) return 0;
  std::map<std::string, std::string> behind_options = environment;
  for (size_t i = 0; i < SETTING_COUNT; ++i) {
    if (given[i]) behind_options.erase(SETTINGS[i].variable);
  }
  const Parse without = parse(arguments, behind_options);
  FUZZ_CHECK(first.ok == without.ok);
  if (first.ok) FUZZ_CHECK(comparable(first.settings) == comparable(without.settings));
  return 0;
}
