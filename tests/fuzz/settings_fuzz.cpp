// The host settings from arbitrary command lines, environments and settings files: parsing never
// traps, a refusal says why in printable text, an option wins over its variable, so a bad variable
// behind a given option is never read, and both win over the file, whose value for a setting
// given either way is never applied.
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
    {"call-log", "PAGEDIAL_CALL_LOG"},   {"printer-charset", "PAGEDIAL_PRINTER_CHARSET"},
};
constexpr size_t SETTING_COUNT = sizeof SETTINGS / sizeof SETTINGS[0];

// Values that are often right, so that the parse gets past the first setting.
const char* const GOOD_VALUES[] = {
    "modem",        "none",   "pty",     "tty:/dev/null", "tcp:localhost:7000",
    "file:out.txt", "cmd:lp", "vga",     "ega-mono",      "blink",
    "bright",       "toggle", "log.txt", "none",          "locale",
    "cp437"};

// Words that are no setting: the commands, a contact's name, the digits a page sends.
const char* const COMMAND_WORDS[] = {"page", "list", "JOHN", "--digits=123#", "--digits="};
constexpr size_t COMMAND_WORD_COUNT = sizeof COMMAND_WORDS / sizeof COMMAND_WORDS[0];

// A first byte below 128 picks one of the 12 listed values by remainder, so 13 gives index 1,
// "none"; a higher byte takes arbitrary text. The value is not matched to the setting it is used
// for.
std::string value_from(fuzz::Input& in) {
  const uint8_t choice = in.byte();
  if (choice < 128) return GOOD_VALUES[choice % (sizeof GOOD_VALUES / sizeof GOOD_VALUES[0])];
  return in.piece();
}

auto comparable(const host::Settings& s) {
  return std::tie(s.command, s.contact, s.digits_given, s.digits, s.com, s.modem_log, s.call_log,
                  s.pty_link, s.lock_folder, s.printer, s.printer_cp437, s.adapter, s.blink, s.help,
                  s.version);
}

struct Parse {
  bool ok = false;
  host::Settings settings;
  std::string error;
};

Parse parse(const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment, const host::SettingsFile& file) {
  Parse p;
  p.ok = host::parse_settings(
      arguments,
      [&environment](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
      },
      p.settings, p.error, &file);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  bool given[SETTING_COUNT] = {};
  bool raw = false;  // an argument of arbitrary text: which options it gives is not known
  struct FileLine {
    size_t setting;
    std::string value;
  };
  std::vector<FileLine> file_lines;
  std::string raw_file;  // lines of arbitrary text, after the settings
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
        switch ((op >> 2) & 3) {
          case 0:
            arguments.push_back(in.piece());
            raw = true;
            break;
          case 1:
            arguments.push_back(COMMAND_WORDS[(op >> 4) % COMMAND_WORD_COUNT]);
            break;
          case 2:
            file_lines.push_back({(op >> 4) % SETTING_COUNT, value_from(in)});
            break;
          default:
            raw_file += in.piece() + "\n";
            break;
        }
        break;
    }
  }
  // The file as written, and as it would be with a bad value for every setting given otherwise.
  host::SettingsFile file;
  host::SettingsFile behind = file;
  bool lines_whole = raw_file.empty();
  for (const FileLine& line : file_lines) {
    const Named& setting = SETTINGS[line.setting];
    lines_whole = lines_whole && line.value.find_first_of("\r\n") == std::string::npos;
    const bool hidden = given[line.setting] || environment.count(setting.variable) != 0;
    file.text += std::string(setting.option) + "=" + line.value + "\n";
    behind.text += std::string(setting.option) + "=" + (hidden ? "\x01" : line.value) + "\n";
  }
  file.text += raw_file;
  behind.text += raw_file;
  const Parse first = parse(arguments, environment, file);
  if (!first.ok) {
    FUZZ_CHECK(!first.error.empty());
    for (const char c : first.error) FUZZ_CHECK(static_cast<uint8_t>(c) >= 0x20 && c != 0x7F);
  }
  if (raw) return 0;
  std::map<std::string, std::string> behind_options = environment;
  for (size_t i = 0; i < SETTING_COUNT; ++i) {
    if (given[i]) behind_options.erase(SETTINGS[i].variable);
  }
  const Parse without = parse(arguments, behind_options, file);
  FUZZ_CHECK(first.ok == without.ok);
  if (first.ok) FUZZ_CHECK(comparable(first.settings) == comparable(without.settings));
  if (!lines_whole) return 0;
  const Parse under = parse(arguments, environment, behind);
  FUZZ_CHECK(first.ok == under.ok);
  if (first.ok) FUZZ_CHECK(comparable(first.settings) == comparable(under.settings));
  return 0;
}
