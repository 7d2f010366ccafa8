/*
 * Builds one Settings from the command line, the environment variables and a settings file, reads
 * that file from disk, and writes the help text. read_settings goes in order of precedence:
 * options and command words, then variables, then the file, with the set `given` carried along so
 * that a later source skips what an earlier one gave. The tables OPTIONS and SCRIPTED_COMMANDS
 * drive both the parsing and the help. The first error ends the work, and parse_settings escapes
 * its message. read_settings_file keeps its own failure in the SettingsFile, where it surfaces
 * once the file's turn comes.
 */
#include "host/settings/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>

#include "app/main_sequence.h"
#include "host/common/errno_text.h"
#include "host/lines/device_setting.h"
#include "host/lines/line_kinds.h"
#include "platform/run.h"

namespace host {

namespace {

using Apply = bool (*)(Settings& settings, const std::string& value, std::string& error);

// Rows are known by their address: `given` and FileSetting hold pointers into OPTIONS, so a copy
// of a row would not be found again.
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

// Checks the text with the line parser, then keeps the text and not the LineSetting. COM is an
// index from 0: the row com2 has apply_com<1>, which fills settings.com[1].
template <int COM>
bool apply_com(Settings& settings, const std::string& value, std::string& error) {
  LineSetting line;
  if (!parse_line_setting(value, line, error)) return false;
  settings.com[COM] = value;
  return true;
}

// A log's path: any name but the empty one.
template <std::string Settings::*LOG>
bool apply_log(Settings& settings, const std::string& value, std::string& error) {
  // LOG is a pointer to member given as a template argument, so one function serves both logs and
  // still fits the plain pointer Apply. The word none passes here like any other name.
  if (value.empty()) {
    error = "needs a file name";
    return false;
  }
  settings.*LOG = value;
  return true;
}

bool apply_pty_link(Settings& settings, const std::string& value, std::string&) {
  settings.pty_link = value;
  return true;
}

bool apply_lock_folder(Settings& settings, const std::string& value, std::string& error) {
  if (value.empty()) {
    error = "needs a folder";
    return false;
  }
  settings.lock_folder = value;
  return true;
}

bool apply_modem_replies(Settings& settings, const std::string& value, std::string& error) {
  if (value != "codes" && value != "none") {
    error = "\"" + value + "\" is neither codes nor none";
    return false;
  }
  settings.modem_silent = value == "none";
  return true;
}

bool apply_wait(Settings& settings, const std::string& value, std::string& error) {
  uint64_t seconds = 0;
  // At most 7 characters keep the sum at 9999999 or below, well inside the uint64_t here and the
  // uint32_t it ends in. Leading zeros count towards the 7.
  bool digits = !value.empty() && value.size() <= 7;
  for (const char c : value) {
    // Once a character is no digit the flag stays false and the sum stands still: "12x3" stops at
    // 12 and is refused below.
    digits = digits && c >= '0' && c <= '9';
    if (digits) seconds = seconds * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!digits || seconds > WAIT_SECONDS_LIMIT) {
    error = "\"" + value + "\" is not a number of seconds from 0 to " +
            std::to_string(WAIT_SECONDS_LIMIT);
    return false;
  }
  settings.wait_seconds = static_cast<uint32_t>(seconds);
  return true;
}

bool apply_printer(Settings& settings, const std::string& value, std::string& error) {
  PrinterSetting printer;
  if (!parse_printer_setting(value, printer, error)) return false;
  settings.printer = value;
  return true;
}

bool apply_printer_charset(Settings& settings, const std::string& value, std::string& error) {
  if (value != "locale" && value != "cp437") {
    error = "\"" + value + "\" is neither locale nor cp437";
    return false;
  }
  settings.printer_cp437 = value == "cp437";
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

// The order of the rows is the order of the help and of reading the variables. The defaults and
// exit codes named in these texts are prose that does not follow the code, so a change there needs
// one here. The text of com1 ends in a colon because help_text puts the kinds of line under it.
constexpr Option OPTIONS[] = {
    {"com1", "PAGEDIAL_COM1", "DEVICE", "what is on COM1 (3F8h) [modem], one of:", apply_com<0>},
    {"com2", "PAGEDIAL_COM2", "DEVICE", "what is on COM2 (2F8h), as for COM1 [modem]",
     apply_com<1>},
    {"com3", "PAGEDIAL_COM3", "DEVICE", "what is on COM3 (3E8h), as for COM1 [none]", apply_com<2>},
    {"com4", "PAGEDIAL_COM4", "DEVICE", "what is on COM4 (2E8h), as for COM1 [none]", apply_com<3>},
    {"modem-log", "PAGEDIAL_MODEM_LOG", "PATH", "the built-in modem's call log [modem.log]",
     apply_log<&Settings::modem_log>},
    {"call-log", "PAGEDIAL_CALL_LOG", "PATH",
     "one line per page on any port, appended; none for no log [calls.log]",
     apply_log<&Settings::call_log>},
    {"modem-replies", "PAGEDIAL_MODEM_REPLIES", "KIND",
     "what the modem on a serial, TCP or pty port answers a page with: codes (result codes; "
     "page fails, exit code 6, when no result code comes back) or none (a modem set to ATQ1) "
     "[codes]",
     apply_modem_replies},
    {"pty-link", "PAGEDIAL_PTY_LINK", "PATH",
     "where a pty port's device is linked [pagedial-comN, N the port]", apply_pty_link},
    {"lock-folder", "PAGEDIAL_LOCK_FOLDER", "PATH",
     "where serial devices' UUCP lock files (LCK..NAME) are honoured and made [/var/lock]",
     apply_lock_folder},
    {"wait", "PAGEDIAL_WAIT", "SECONDS",
     "page: how long to wait for a modem's device that another program holds (or a network "
     "serial server that refuses or has another client), in turn with other pages, before "
     "exit code 75; 0 for one try [300]",
     apply_wait},
    {"printer", "PAGEDIAL_PRINTER", "PRINTER",
     "where PRN goes: file:PATH, cmd:COMMAND or none "
     "[file:PRN.TXT]",
     apply_printer},
    {"printer-charset", "PAGEDIAL_PRINTER_CHARSET", "CHARSET",
     "what the printer gets: locale (the characters the screen shows, in the user's charset) "
     "or cp437 (the PC's own bytes, for a printer that expects code page 437) [locale]",
     apply_printer_charset},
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

// A row without an operand has nullptr in all its operand fields, so `operand` is tested before
// the others are used. The last field, unless empty, ends in a space, since help_text sets
// "[SETTING]..." right behind it.
constexpr ScriptedCommand SCRIPTED_COMMANDS[] = {
    {"page", Command::PAGE, "NAME", "the name of a contact", &Settings::contact,
     "[--digits=DIGITS] "},
    {"list", Command::LIST, nullptr, nullptr, nullptr, ""},
    {"serve", Command::SERVE, nullptr, nullptr, nullptr,
     "[--listen=ADDR:PORT] [--allow=NET,...] [--spool=DIR] "},
};

// Gives nullptr for a command without a row, such as Command::EDIT. A caller may follow the
// pointer untested only after lacks_operand has said yes.
const ScriptedCommand* scripted_command(Command command) {
  for (const ScriptedCommand& row : SCRIPTED_COMMANDS) {
    if (row.command == command) return &row;
  }
  return nullptr;
}

// "page NAME, list or serve": the commands as a sentence names them.
std::string command_words() {
  std::string words;
  const size_t count = std::size(SCRIPTED_COMMANDS);
  for (size_t i = 0; i < count; ++i) {
    const ScriptedCommand& row = SCRIPTED_COMMANDS[i];
    words += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + row.name;
    if (row.operand) words += std::string(" ") + row.operand;
  }
  return words;
}

// Whether the command still waits for its operand.
bool lacks_operand(const Settings& settings) {
  const ScriptedCommand* row = scripted_command(settings.command);
  // Tested from left to right, so that neither a null row nor a null operand_field is followed. An
  // empty operand counts as lacking.
  return row && row->operand && (settings.*row->operand_field).empty();
}

// Only for a row that has an operand, as the other rows hold null pointers here; both callers ask
// lacks_operand first. For page it gives "page needs the name of a contact: pagedial page NAME".
std::string missing_operand(const ScriptedCommand& row) {
  return std::string(row.name) + " needs " + row.operand_help + ": pagedial " + row.name + " " +
         row.operand;
}

// The words that are no setting: a command's word and its operand, once, before or among the
// settings.
bool take_command_word(const std::string& word, Settings& settings, std::string& error) {
  // Command::EDIT stands for no command word yet. A word that matches no row falls through to the
  // error at the end, as does one that comes after the command is complete.
  if (settings.command == Command::EDIT) {
    for (const ScriptedCommand& row : SCRIPTED_COMMANDS) {
      if (word != row.name) continue;
      settings.command = row.command;
      return true;
    }
  } else if (lacks_operand(settings)) {
    const ScriptedCommand& row = *scripted_command(settings.command);
    // The operand is taken as it stands, even when it is a command's name: "page list" asks for
    // the contact called list.
    settings.*row.operand_field = word;
    if (!word.empty()) return true;
    error = missing_operand(row);
    return false;
  }
  error = "pagedial takes no arguments besides " + command_words() + ", only settings: \"" + word +
          "\" (see --help)";
  return false;
}

// The value of "--name=value" or "--name value" at arguments[i], which moves past what it used.
bool option_value(const std::vector<std::string>& arguments, size_t& i, size_t equals,
                  const std::string& name, const char* placeholder, std::string& value,
                  std::string& error) {
  if (equals != std::string::npos) {
    // With an equals sign the value may be empty: "--pty-link=" gives "" and does not reach for
    // the next argument.
    value = arguments[i].substr(equals + 1);
  } else if (i + 1 < arguments.size()) {
    // The next argument is the value even if it starts with dashes. i is the index of the loop in
    // read_settings, so moving it keeps the value from being read again as an option or a word.
    value = arguments[++i];
  } else {
    error = "--" + name + " needs a value: --" + name + "=" + placeholder;
    return false;
  }
  return true;
}

const Option* find_option(const std::string& name) {
  for (const Option& option : OPTIONS) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

bool apply(const Option& option, Settings& settings, const std::string& value, const char* from,
           std::string& error) {
  // Kept apart so that the source can go in front of the reason: "--wait" for an option,
  // PAGEDIAL_WAIT for a variable, "FILE:LINE: wait" for a line of the file.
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
    const auto byte = static_cast<uint8_t>(c);
    // Bytes from 0x80 up pass unchanged, so UTF-8 letters stay readable. A backslash passes too,
    // so a text already escaped is not altered by a second pass.
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
      continue;
    }
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
  }
  return out;
}

// One line per kind of line, the syntaxes in a column.
std::string line_kinds_help() {
  size_t width = 0;
  // The widest syntax must be known before the first line is built, and it keeps the subtraction
  // below from going under zero. With a widest of 13, a syntax of 5 gets 10 spaces.
  for (const LineKind& kind : line_kinds()) width = std::max(width, std::strlen(kind.syntax));
  std::string text;
  for (const LineKind& kind : line_kinds()) {
    text += "        " + std::string(kind.syntax) +
            std::string(width + 2 - std::strlen(kind.syntax), ' ') + kind.help + "\n";
  }
  return text;
}

constexpr const char* PAGING_FROM_SCRIPTS =
    "\nPaging from scripts:\n"
    "  pagedial page NAME pages the first contact named NAME (letters in either case) as F9\n"
    "  and Enter would: the same dial command, pacing, waits and +++, through the port that\n"
    "  modem.dat names. It needs no terminal, never writes PHONE.DAT, and prints one line:\n"
    "  what was sent and what the modem answered. pagedial list prints the contacts, one a\n"
    "  line: name, number, wait and digits, separated by tabs. Neither waits for an editor.\n"
    "  Every page, from the editor or a script, is one line of the call log:\n"
    "    2025-03-01 14:05:09 COM1 tty:/dev/ttyUSB0 \"JOHN\" \"ATDT555,,,123            #\" "
    "+++ after 9.8 s: NO CARRIER\n"
    "  the local date and time, the port and what hangs on it, the contact (- when not known),\n"
    "  the dial command as sent (control bytes escaped), the time from its carriage return to\n"
    "  +++ (or \"no +++\"), and the modem's replies (or \"no reply\"), then what else went wrong.\n"
    "  NO CARRIER after +++ is the normal end of a numeric page. Each page's outcome also goes\n"
    "  to the system log (ident pagedial; failures at priority err).\n"
    "  A crontab line that pages the on-call phone each Monday at 8 (cron's PATH has no\n"
    "  /usr/local/bin, so the program is named in full):\n"
    "    0 8 * * 1  cd /srv/pagedial && /usr/local/bin/pagedial page ONCALL "
    "--com1=tty:/dev/ttyUSB0\n"
    "  A monitoring system's notification command, which exits with the page's own code:\n"
    "    cd /srv/pagedial && pagedial page \"$CONTACT\" --digits=\"$ALERT_CODE\" \\\n"
    "      --com1=tty:/dev/ttyUSB0 ||\n"
    "      { rc=$?; logger -t pagedial \"page to $CONTACT failed: exit code $rc\"; exit \"$rc\"; "
    "}\n";

// One line of the settings file.
struct FileSetting {
  const Option* option;
  // Held until the whole file has passed its check; only then does read_file apply it, or skip it
  // if `given` has the option.
  std::string value;
  std::string where;  // FILE:LINE, for messages
};

std::string trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t");
  // Without this, substr would be given npos as its start and throw.
  if (start == std::string::npos) return {};
  // A carriage return is cut at the end, so a setting from a file with CR LF line ends reads the
  // same: "com1=none\r" gives "com1=none".
  return text.substr(start, text.find_last_not_of(" \t\r") + 1 - start);
}

// The settings the file gives, checked for form only: a value behind a given option or variable
// is never applied, as a variable behind an option is never read.
bool read_file_settings(const SettingsFile& file, std::vector<FileSetting>& found,
                        std::string& error) {
  // Tested first, because after a failed read the text may be only part of the file.
  if (!file.error.empty()) {
    error = file.name + ": " + file.error;
    return false;
  }
  size_t start = 0;
  // Blank lines and comments are counted too, so the number is the one an editor shows. A newline
  // at the very end starts no further line.
  for (int number = 1; start < file.text.size(); ++number) {
    size_t end = file.text.find('\n', start);
    if (end == std::string::npos) end = file.text.size();
    const std::string line = trimmed(file.text.substr(start, end - start));
    start = end + 1;
    // A # starts a comment only at the front of a line; behind a value it is part of the value.
    if (line.empty() || line[0] == '#') continue;
    const std::string where = file.name + ":" + std::to_string(number);
    // The first equals sign is the one that parts them, so "printer=cmd:lp -o a=b" keeps a=b in
    // the value.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      error = where + ": a setting is NAME=VALUE, as the option --NAME=VALUE: \"" + line + "\"";
      return false;
    }
    const std::string name = trimmed(line.substr(0, equals));
    const Option* option = find_option(name);
    if (option == nullptr) {
      error = where + ": unknown setting \"" + name + "\" (see --help)";
      return false;
    }
    // A repeat is refused even where an option or a variable would hide both lines.
    for (const FileSetting& earlier : found) {
      if (earlier.option == option) {
        error = where + ": " + name + " is given twice (before at " + earlier.where + ")";
        return false;
      }
    }
    found.push_back({option, trimmed(line.substr(equals + 1)), where});
  }
  return true;
}

// Asking for help or the version is never stopped by a bad setting beside it.
bool asks_help_or_version(const std::vector<std::string>& arguments, Settings& settings) {
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") settings.help = true;
    if (argument == "--version" || argument == "-V") settings.version = true;
  }
  return settings.help || settings.version;
}

// --digits=DIGITS, once; an empty value sends blanks, as clearing the prompt would.
bool take_digits(const std::vector<std::string>& arguments, size_t& i, size_t equals,
                 Settings& settings, std::string& error) {
  // The flag and not the text tells that digits were given, since an empty text is a value of its
  // own.
  if (settings.digits_given) {
    error = "--digits is given twice";
    return false;
  }
  if (!option_value(arguments, i, equals, "digits", "DIGITS", settings.digits, error)) return false;
  settings.digits_given = true;
  return true;
}

// --again=ID, once: ID the digits of a gateway's page id.
bool take_again(const std::vector<std::string>& arguments, size_t& i, size_t equals,
                Settings& settings, std::string& error) {
  // An accepted id is never empty, so the text itself tells whether one was given.
  if (!settings.again.empty()) {
    error = "--again is given twice";
    return false;
  }
  std::string value;
  if (!option_value(arguments, i, equals, "again", "ID", value, error)) return false;
  // The largest uint64_t, 18446744073709551615, has 20 digits. The id is kept as text, so nothing
  // is converted that could overflow.
  const bool digits = !value.empty() && value.size() <= 20 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) {
    error = "--again: \"" + printable(value) + "\" is no page id (its digits)";
    return false;
  }
  settings.again = value;
  return true;
}

// One of serve's own options, kept for the gateway to read.
bool take_serve_option(const std::vector<std::string>& arguments, size_t& i, size_t equals,
                       const std::string& name, Settings& settings, std::string& error) {
  std::string value;
  if (!option_value(arguments, i, equals, name, "VALUE", value, error)) return false;
  // Neither the value nor a repeated name is refused here; the pairs stay in the order given.
  settings.serve_options.emplace_back(name, value);
  return true;
}

// The option at arguments[i] and its value; `given` collects the settings that options gave.
bool take_option(const std::vector<std::string>& arguments, size_t& i, Settings& settings,
                 std::set<const Option*>& given, std::string& error) {
  const std::string& argument = arguments[i];
  const size_t equals = argument.find('=');
  const std::string name = argument.substr(2, equals == std::string::npos ? equals : equals - 2);
  // digits and again have no row in OPTIONS, so no variable and no line of the settings file can
  // give them.
  if (name == "digits") return take_digits(arguments, i, equals, settings, error);
  if (name == "again") return take_again(arguments, i, equals, settings, error);
  if (std::find(std::begin(SERVE_OPTIONS), std::end(SERVE_OPTIONS), name) !=
      std::end(SERVE_OPTIONS)) {
    return take_serve_option(arguments, i, equals, name, settings, error);
  }
  const Option* option = find_option(name);
  if (option == nullptr) {
    error = "unknown option --" + name + " (see --help)";
    return false;
  }
  // Which of two would count is no guess to leave to the reader of a script.
  if (given.count(option)) {
    error = "--" + name + " is given twice (see --help)";
    return false;
  }
  std::string value;
  if (!option_value(arguments, i, equals, name, option->placeholder, value, error)) return false;
  if (!apply(*option, settings, value, ("--" + name).c_str(), error)) return false;
  given.insert(option);
  // Kept in one form however it was written: "--wait 60" becomes "--wait=60". Only options of the
  // command line are listed, not what variables or the file gave.
  settings.given.push_back("--" + name + "=" + value);
  return true;
}

// A variable counts only where no option gave the setting: one behind an option is never read.
bool read_variables(const Environment& environment, std::set<const Option*>& given,
                    Settings& settings, std::string& error) {
  for (const Option& option : OPTIONS) {
    if (given.count(&option)) continue;
    // A variable set to the empty string is not null: it is applied, and refused where the setting
    // allows no empty value.
    const char* value = environment ? environment(option.variable) : nullptr;
    if (value && !apply(option, settings, value, option.variable, error)) return false;
    // Adds the variable to the same set as the options, which is how read_file knows to pass over
    // its line.
    if (value) given.insert(&option);
  }
  return true;
}

// The file, under both options and variables.
bool read_file(const SettingsFile* file, const std::set<const Option*>& given, Settings& settings,
               std::string& error) {
  std::vector<FileSetting> from_file;
  // A null `file` means there is none. The whole file is checked before any value is applied, so a
  // malformed last line is reported ahead of a bad value in the first.
  if (file && !read_file_settings(*file, from_file, error)) return false;
  for (const FileSetting& setting : from_file) {
    if (given.count(setting.option)) continue;
    const std::string where = setting.where + ": " + setting.option->name;
    if (!apply(*setting.option, settings, setting.value, where.c_str(), error)) return false;
  }
  return true;
}

// What the command and the options of one command need of each other, once all are read.
bool check_command(const Settings& settings, std::string& error) {
  // These tests wait until all arguments are read, because an option may stand before its command:
  // "--digits=5 page JOHN" is accepted.
  if (lacks_operand(settings)) {
    error = missing_operand(*scripted_command(settings.command));
    return false;
  }
  if (settings.digits_given && settings.command != Command::PAGE) {
    error = "--digits goes with page NAME";
    return false;
  }
  if (!settings.again.empty() && settings.command != Command::PAGE) {
    error = "--again goes with page NAME";
    return false;
  }
  if (!settings.serve_options.empty() && settings.command != Command::SERVE) {
    error = "--" + settings.serve_options.front().first + " goes with serve";
    return false;
  }
  return true;
}

bool read_settings(const std::vector<std::string>& arguments, const Environment& environment,
                   Settings& settings, std::string& error, const SettingsFile* file) {
  settings = {};
  // Leaves before anything else is read, so the other settings keep their defaults.
  if (asks_help_or_version(arguments, settings)) return true;
  std::set<const Option*> given;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // Two dashes make an option; a word with one dash, such as "-x", goes the way of command words
    // and can be the operand of page.
    const bool taken = starts_with(arguments[i], "--")
                           ? take_option(arguments, i, settings, given, error)
                           : take_command_word(arguments[i], settings, error);
    if (!taken) return false;
  }
  // The order is the precedence: read_variables must run before read_file, since it adds to
  // `given` what the file may not override. The check of the command comes last and so is reached
  // only with good values.
  return read_variables(environment, given, settings, error) &&
         read_file(file, given, settings, error) && check_command(settings, error);
}

}  // namespace

// The span views a constant table that lasts as long as the program, so a caller may keep it.
std::span<const ScriptedCommand> scripted_commands() {
  return SCRIPTED_COMMANDS;
}

// Reports through the result: `text` on success, `error` on failure, and neither when the file
// does not exist, which then reads as a file without settings.
SettingsFile read_settings_file(const std::string& path) {
  SettingsFile file;
  file.name = path;
  // Not followed when a link: the list's folder may be one others write to.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) file.error = errno_text(errno);
    return file;
  }
  struct stat info {};
  // Asked of the open descriptor and not of the path, so the file tested is the file read even if
  // the name is given to another meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    file.error = "not a regular file";
  } else {
    char buffer[4096];
    ssize_t got = 0;
    // Reading stops once the limit is passed, so a huge file is never held whole: the text exceeds
    // the limit by one buffer at most. A file of exactly the limit is accepted.
    while (file.text.size() <= SETTINGS_FILE_LIMIT &&
           (got = ::read(fd, buffer, sizeof buffer)) > 0) {
      file.text.append(buffer, static_cast<size_t>(got));
    }
    if (got < 0) file.error = errno_text(errno);
    if (file.text.size() > SETTINGS_FILE_LIMIT) {
      file.error = "larger than " + std::to_string(SETTINGS_FILE_LIMIT / 1024) + " KiB";
    }
  }
  ::close(fd);
  return file;
}

bool parse_settings(const std::vector<std::string>& arguments, const Environment& environment,
                    Settings& settings, std::string& error, const SettingsFile* file) {
  // On failure `settings` may be partly filled, with the values applied before the error.
  if (read_settings(arguments, environment, settings, error, file)) return true;
  error = printable(error);
  return false;
}

std::string help_text() {
  std::string text = "Usage: pagedial [SETTING]...\n";
  for (const ScriptedCommand& row : SCRIPTED_COMMANDS) {
    // For page this gives "pagedial page NAME [--digits=DIGITS] [SETTING]..."; for list, which has
    // no operand and no options of its own, "pagedial list [SETTING]...".
    text += std::string("       pagedial ") + row.name + " " +
            (row.operand ? std::string(row.operand) + " " : "") + row.options + "[SETTING]...\n";
  }
  text +=
      "Keeps a phone list in PHONE.DAT and calls pagers through a Hayes modem, on a model of\n"
      "the IBM PC shown in this terminal. The settings describe that PC; each can also be\n"
      "given in the environment variable named beside it, or as NAME=VALUE in the settings\n"
      "file pagedial.conf of the list's folder (an option wins over its variable, a variable\n"
      "over the file). An option given twice is refused.\n\n";
  for (const Option& option : OPTIONS) {
    text += "  --" + std::string(option.name) + "=" + option.placeholder + "  (" + option.variable +
            ")\n      " + option.help + "\n";
    // The function pointer singles out the row of com1, so Option needs no field for this one
    // case.
    if (option.apply == apply_com<0>) text += line_kinds_help();
  }
  text +=
      "  --digits=DIGITS\n"
      "      page: send DIGITS instead of the contact's own, as typed in the prompt\n"
      "  --again=ID\n"
      "      page: this is the gateway's page ID called again, its first call having been cut\n"
      "      off (pagedial serve gives it); the call log says so\n"
      "  --listen=ADDR:PORT\n"
      "      serve: where the SNPP gateway listens [127.0.0.1:444]; IPv6 as [ADDR]:PORT\n"
      "  --allow=NET,...\n"
      "      serve: the addresses and networks (ADDR or ADDR/BITS) that may connect [this\n"
      "      machine only]\n"
      "  --spool=DIR\n"
      "      serve: the folder of accepted pages, private to its owner [pagedial.spool]\n"
      "  --idle=SECONDS, --connections=N\n"
      "      serve: a client that sends no line this long is told goodbye [300]; at most N\n"
      "      clients [32]\n"
      "  --per-address=N\n"
      "      serve: at most N clients at once from one address [8, and only --connections for\n"
      "      this machine's own; given, it holds for them too]\n"
      "  --queue=N\n"
      "      serve: at most N pages queued, held ones included; a SEND beyond is told 554\n"
      "      [10000]\n"
      "  --help, -h     show this text and exit\n"
      "  --version, -V  show the version and exit\n\n"
      "Exit codes:\n";
  for (const auto& [code, meaning] : EXIT_CODES) {
    // The padding shrinks as the code grows, so code and spaces together take 5 columns for codes
    // of one to three digits.
    text += "  " + std::to_string(code) +
            std::string(code < 10    ? 4
                        : code < 100 ? 3
                                     : 2,
                        ' ') +
            meaning + "\n";
  }
  text += PAGING_FROM_SCRIPTS;
  return text;
}

std::string version_text() {
  return std::string("pagedial ") + PAGEDIAL_VERSION + "\n";
}

}  // namespace host
