// The emulated machine's settings: what hangs on COM1-COM4, the printer, the video adapter and
// what attribute bit 7 does. Each comes from a command-line option or the environment variable of
// the same name (the option wins); the program itself takes no arguments.
#pragma once

#include <array>
#include <functional>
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
inline constexpr const char* SERVE_OPTIONS[] = {"listen", "allow", "spool", "idle", "connections"};

inline constexpr uint32_t DEFAULT_WAIT_SECONDS = 300;
inline constexpr uint32_t WAIT_SECONDS_LIMIT = 7 * 24 * 3600;

struct Settings {
  Command command = Command::EDIT;
  std::string contact;        // page: the name of the contact to page
  bool digits_given = false;  // page: --digits replaces the digits the prompt offers
  std::string digits;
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

using Environment = std::function<const char*(const char* name)>;

// Reads the settings from `arguments` (without the program name) over the environment; false
// with a message naming the option or variable when one is wrong.
bool parse_settings(const std::vector<std::string>& arguments, const Environment& environment,
                    Settings& settings, std::string& error);

// What --help prints.
std::string help_text();
// What --version prints.
std::string version_text();

}  // namespace host
