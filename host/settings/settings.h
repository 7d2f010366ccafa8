// The emulated machine's settings: what hangs on COM1-COM4, the printer, the video adapter and
// what attribute bit 7 does. Each comes from a command-line option, the environment variable of
// the same name, or the settings file of the list's folder (the option wins over the variable,
// the variable over the file); the program itself takes no arguments.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/calls/call_log.h"
#include "host/common/exit_codes.h"
#include "host/common/uucp_lock.h"
#include "host/lines/host_line.h"
#include "host/printer/printer.h"
#include "host/terminal/blink_setting.h"
#include "platform/backend.h"
#include "platform/config.h"

namespace host {

// What a run does: the phone list editor on the terminal, or one of the commands for scripts.
enum class Command : uint8_t { EDIT, PAGE, LIST, SERVE };

// The options only `serve` takes, without "--"; their values are the gateway's to read.
inline constexpr const char* SERVE_OPTIONS[] = {"listen",      "allow",       "spool", "idle",
                                                "connections", "per-address", "queue"};

inline constexpr uint32_t DEFAULT_WAIT_SECONDS = 300;
inline constexpr uint32_t WAIT_SECONDS_LIMIT = 7 * 24 * 3600;

struct Settings {
  Command command = Command::EDIT;
  std::string contact;        // page: the name of the contact to page
  bool digits_given = false;  // page: --digits replaces the digits the prompt offers
  std::string digits;
  // page: the gateway's id of the page this call is of, called again as its first call was cut
  // off; the call log says so. Empty for a page called the first time.
  std::string again;
  std::vector<std::pair<std::string, std::string>> serve_options;  // serve: name and value
  std::vector<std::string> given;  // the settings as given, each as --name=value, for a child run
  std::array<std::string, pc::COM_PORTS> com = {"modem", "modem", "none", "none"};
  std::string modem_log = DEFAULT_MODEM_LOG;
  std::string call_log = DEFAULT_CALL_LOG;
  std::string pty_link;
  bool modem_silent = false;  // the modem is set to send no result codes (ATQ1)
  std::string lock_folder = default_lock_folder();  // of UUCP lock files
  uint32_t wait_seconds = DEFAULT_WAIT_SECONDS;     // page: for a device another program holds
  std::string printer = DEFAULT_PRINTER;
  bool printer_cp437 = false;  // the printer gets the PC's own bytes, not the user's charset
  pc::VideoAdapter adapter = pc::VideoAdapter::VGA_COLOUR;
  BlinkSetting blink = BlinkSetting::BLINK;
  bool help = false;
  bool version = false;
};

// The commands for scripts, one row each: the word that names one, the operand it takes and the
// options of its own in its usage. The settings read the words and --help shows the usages from
// this table alone; host/main.cpp runs each.
struct ScriptedCommand {
  const char* name;  // the word: pagedial page
  Command command;
  const char* operand;                   // in the usage ("NAME"); nullptr when it takes none
  const char* operand_help;              // what the operand is, when it is missing
  std::string Settings::*operand_field;  // where the operand goes
  const char* options;                   // its own options in the usage, each with a blank after
};
std::span<const ScriptedCommand> scripted_commands();

using Environment = std::function<const char*(const char* name)>;

// The settings file, in the folder of the phone list: a setting a line as NAME=VALUE, NAME an
// option's name without "--"; blank lines and lines starting with # say nothing.
inline constexpr const char* SETTINGS_FILE = "pagedial.conf";
inline constexpr size_t SETTINGS_FILE_LIMIT = 64 * 1024;

struct SettingsFile {
  std::string name = SETTINGS_FILE;  // for messages
  std::string text;
  std::string error;  // why it could not be read; empty when it was, or is not there
};

// Reads the settings file at `path` (none there is an empty one).
SettingsFile read_settings_file(const std::string& path = SETTINGS_FILE);

// Reads the settings from `arguments` (without the program name) over the environment over
// `file`; false with a message naming the option, variable or file line when one is wrong, or
// when an option is given twice.
bool parse_settings(const std::vector<std::string>& arguments, const Environment& environment,
                    Settings& settings, std::string& error, const SettingsFile* file = nullptr);

// What --help prints.
std::string help_text();
// What --version prints.
std::string version_text();

}  // namespace host
