/*
 * Turns the command line and the environment variables into one Settings, and writes the help and
 * version texts. The table OPTIONS drives it: a row joins an option's name, its variable, its help
 * and the function that checks and stores its value. parse_settings hands the work to
 * read_settings, which takes the options first, then the variables of the rows no option gave, and
 * stops at the first value refused. A new setting is a new row with its function; the loops and
 * help_text pick it up.
 */
#include "host/settings.h"

#include <cstdio>
#include <set>
#include <utility>

#include "app/main_sequence.h"
#include "host/device_setting.h"
#include "platform/run.h"

namespace host {

namespace {

using Apply = bool (*)(Settings& settings, const std::string& value, std::string& error);

// A row's address in OPTIONS is the setting's identity in read_settings, so rows are passed by
// pointer or reference and not copied.
struct Option {
  const char* name;         // the option without "--"
  const char* variable;     // the environment variable
  const char* placeholder;  // in the help text
  const char* help;
  Apply apply;
};

bool starts_with(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// COM counts from 0: the row com1 has apply_com<0>, which fills settings.com[0]. The value is
// parsed only to refuse a bad one at once; the parsed line is dropped and the text itself is
// stored.
template <int COM>
bool apply_com(Settings& settings, const std::string& value, std::string& error) {
  LineSetting line;
  if (!parse_line_setting(value, line, error)) return false;
  settings.com[COM] = value;
  return true;
}

bool apply_modem_log(Settings& settings, const std::string& value, std::string& error) {
  // An empty value does arrive here, from "--modem-log=" or from a variable set to nothing.
  if (value.empty()) {
    error = "needs a file name";
    return false;
  }
  settings.modem_log = value;
  return true;
}

// Accepts any value, the empty one too. The last parameter goes unused but must stay, since every
// row's function has the type Apply.
bool apply_pty_link(Settings& settings, const std::string& value, std::string&) {
  settings.pty_link = value;
  return true;
}

bool apply_printer(Settings& settings, const std::string& value, std::string& error) {
  PrinterSetting printer;
  if (!parse_printer_setting(value, printer, error)) return false;
  settings.printer = value;
  return true;
}

bool apply_adapter(Settings& settings, const std::string& value, std::string& error) {
  if (!pc::parse_video_adapter(value, settings.adapter)) {
    error = "\"" + value + "\" is not an adapter (see --help)";
    return false;
  }
  return true;
}

bool apply_blink(Settings& settings, const std::string& value, std::string& error) {
  if (value == "blink") {
    settings.blink = BlinkSetting::BLINK;
  } else if (value == "toggle") {
    settings.blink = BlinkSetting::TOGGLE;
  } else if (value == "bright") {
    settings.blink = BlinkSetting::BRIGHT;
  } else {
    error = "\"" + value + "\" is none of blink, toggle, bright";
    return false;
  }
  return true;
}

// The order of the rows is the order of the help and of reading the variables, so of two bad
// variables the one in the earlier row is reported. The defaults in brackets are help text only
// and set nothing: a setting that is not given keeps what Settings starts with.
constexpr Option OPTIONS[] = {
    {"com1", "PAGEDIAL_COM1", "DEVICE",
     "what is on COM1 (3F8h): modem, tty:PATH, tcp:HOST:PORT, "
     "pty or none [modem]",
     apply_com<0>},
    {"com2", "PAGEDIAL_COM2", "DEVICE", "what is on COM2 (2F8h), as for COM1 [modem]",
     apply_com<1>},
    {"com3", "PAGEDIAL_COM3", "DEVICE", "what is on COM3 (3E8h), as for COM1 [none]", apply_com<2>},
    {"com4", "PAGEDIAL_COM4", "DEVICE", "what is on COM4 (2E8h), as for COM1 [none]", apply_com<3>},
    {"modem-log", "PAGEDIAL_MODEM_LOG", "PATH", "the built-in modem's call log [modem.log]",
     apply_modem_log},
    {"pty-link", "PAGEDIAL_PTY_LINK", "PATH",
     "where a pty port's device is linked [pagedial-comN, N the port]", apply_pty_link},
    {"printer", "PAGEDIAL_PRINTER", "PRINTER",
     "where PRN goes: file:PATH, cmd:COMMAND or none "
     "[file:PRN.TXT]",
     apply_printer},
    {"adapter", "PAGEDIAL_ADAPTER", "NAME",
     "the video adapter: vga, ega, mcga, cga, vga-mono, "
     "ega-mono, mcga-mono, mda, hercules, hercules-plus, "
     "hercules-incolor [vga]",
     apply_adapter},
    {"blink", "PAGEDIAL_BLINK", "MODE",
     "attribute bit 7: blink (the terminal's blink), toggle "
     "(blinked by pagedial), bright (bright backgrounds) "
     "[blink]",
     apply_blink},
};

const Option* find_option(const std::string& name) {
  for (const Option& option : OPTIONS) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

bool apply(const Option& option, Settings& settings, const std::string& value, const char* from,
           std::string& error) {
  // The function's own reason is caught apart, so that the option or variable it came from can be
  // put in front.
  std::string why;
  if (option.apply(settings, value, why)) return true;
  error = std::string(from) + ": " + why;
  return false;
}

// Messages repeat what the user gave; its control characters are shown escaped, so that none
// reaches the terminal raw.
std::string printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Made unsigned before the comparison: where char is signed, the bytes of a UTF-8 letter are
    // negative and would be taken for control characters.
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
      continue;
    }
    // Room for a backslash, x, two hex digits and the closing NUL: a newline becomes \x0a.
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
  }
  return out;
}

bool read_settings(const std::vector<std::string>& arguments, const Environment& environment,
                   Settings& settings, std::string& error) {
  // Starts from the defaults, so that nothing of an earlier result is left.
  settings = {};
  // Asking for help or the version is never stopped by a bad setting beside it.
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") settings.help = true;
    if (argument == "--version" || argument == "-V") settings.version = true;
  }
  if (settings.help || settings.version) return true;
  std::set<const Option*> given;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!starts_with(argument, "--")) {
      error = "pagedial takes no arguments, only settings: \"" + argument + "\" (see --help)";
      return false;
    }
    const size_t equals = argument.find('=');
    // In "--com1=none" the equals sign is at 6, so 4 characters from position 2 give com1. Without
    // one, substr takes all that is left.
    const std::string name = argument.substr(2, equals == std::string::npos ? equals : equals - 2);
    const Option* option = find_option(name);
    if (option == nullptr) {
      error = "unknown option --" + name + " (see --help)";
      return false;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // Moving i past the value keeps the loop from reading it again as an option. The next
      // argument is taken whatever it looks like.
      value = arguments[++i];
    } else {
      error = "--" + name + " needs a value: --" + name + "=" + option->placeholder;
      return false;
    }
    if (!apply(*option, settings, value, ("--" + name).c_str(), error)) return false;
    // A set, so an option may be repeated: each value is applied in turn and the last one stands.
    given.insert(option);
  }
  // A variable counts only where no option gave the setting: one behind an option is never read.
  for (const Option& option : OPTIONS) {
    if (given.count(&option)) continue;
    // An empty `environment` counts as no variables. A variable set to the empty string is not
    // null and is applied like any other value.
    const char* value = environment ? environment(option.variable) : nullptr;
    if (value && !apply(option, settings, value, option.variable, error)) return false;
  }
  return true;
}

}  // namespace

bool parse_settings(const std::vector<std::string>& arguments, const Environment& environment,
                    Settings& settings, std::string& error) {
  if (read_settings(arguments, environment, settings, error)) return true;
  // Each failure of read_settings comes through here, so the messages above can quote the user's
  // text raw.
  error = printable(error);
  return false;
}

std::string help_text() {
  std::string text =
      "Usage: pagedial [SETTING]...\n"
      "Keeps a phone list in PHONE.DAT and calls pagers through a Hayes modem, on a model of\n"
      "the IBM PC shown in this terminal. The settings describe that PC; each can also be\n"
      "given in the environment variable named beside it (an option wins).\n\n";
  for (const Option& option : OPTIONS) {
    text += "  --" + std::string(option.name) + "=" + option.placeholder + "  (" + option.variable +
            ")\n      " + option.help + "\n";
  }
  text +=
      "  --help, -h     show this text and exit\n"
      "  --version, -V  show the version and exit\n\n"
      "Exit codes:\n";
  const std::pair<int, const char*> codes[] = {
      {EXIT_OK, "done"},
      {EXIT_UNRECOGNISED_UART, "the modem's UART was not recognised"},
      {pc::BREAK_EXIT_CODE, "ended by Ctrl-Break (Ctrl-C)"},
      {EXIT_HANG_UP, "the terminal hung up (SIGHUP); the phone list was saved"},
      {EXIT_TERMINATED, "terminated (SIGTERM); the phone list was saved"},
      {EXIT_BAD_SETTINGS, "a bad setting, or a device that cannot be opened"},
      {EXIT_NO_TERMINAL, "standard input or output is not a terminal"},
      {EXIT_HOST_FAILURE, "the terminal could not be driven"},
  };
  for (const auto& [code, meaning] : codes) {
    // The spaces make up for the digits of the code: 1 and 4, 2 and 3, 3 and 2 all fill 5 columns,
    // which lines up the meanings.
    text += "  " + std::to_string(code) +
            std::string(code < 10    ? 4
                        : code < 100 ? 3
                                     : 2,
                        ' ') +
            meaning + "\n";
  }
  return text;
}

std::string version_text() {
  return std::string("pagedial ") + PAGEDIAL_VERSION + "\n";
}

}  // namespace host
