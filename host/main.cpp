// pagedial on Linux: reads the machine's settings, opens its serial lines and printer, takes the
// terminal and runs the program on the modelled PC, then gives everything back.
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/main_sequence.h"
#include "host/calls/call_log.h"
#include "host/calls/call_watch.h"
#include "host/calls/tapped_backend.h"
#include "host/commands/headless_backend.h"
#include "host/commands/list_command.h"
#include "host/commands/list_lock.h"
#include "host/commands/page_command.h"
#include "host/commands/system_log.h"
#include "host/common/errno_text.h"
#include "host/common/monotonic_clock.h"
#include "host/common/signals.h"
#include "host/common/visible_text.h"
#include "host/lines/host_line.h"
#include "host/printer/printer.h"
#include "host/serve/gateway.h"
#include "host/settings/modem_port_advice.h"
#include "host/settings/settings.h"
#include "host/terminal/terminal_backend.h"
#include "host/terminal/terminal_screen.h"
#include "platform/backend.h"
#include "platform/config.h"
#include "platform/files.h"
#include "platform/run.h"

namespace {

// One line on standard error. What it says can hold a device's name, a child's output or a
// setting's value: nothing of it reaches the terminal raw.
void say(const std::string& text) {
  std::fprintf(stderr, "pagedial: %s\n", host::visible_text(text).c_str());
}

// The serial lines and the printer the settings name.
struct Devices {
  std::array<std::unique_ptr<host::HostLine>, pc::COM_PORTS> lines;
  std::unique_ptr<host::Printer> printer;

  host::LineRefusal refusal = host::LineRefusal::NONE;  // why open() failed

  // Opens them. A serial device is opened only when the program sends on its port; one that
  // another program holds then is waited for up to `wait_us`, its turn taken, and `waiting` told
  // (on standard error when not given, the wait blocking; else in the background).
  bool open(const host::Settings& settings, std::string& error, uint64_t wait_us,
            std::function<void(const std::string&)> waiting = {}) {
    host::LineOptions options;
    options.modem_log = settings.modem_log;
    options.pty_link = settings.pty_link;
    options.lock_folder = settings.lock_folder;
    options.wait_us = wait_us;
    options.wait_in_background = static_cast<bool>(waiting);
    options.waiting = waiting ? waiting : [](const std::string& notice) { say(notice); };
    for (int com = 0; com < pc::COM_PORTS; ++com) {
      lines[com] = host::open_line(settings.com[com], com + 1, options, error, &refusal);
      if (!lines[com] && !error.empty()) return false;  // the message names the port
    }
    const host::PrinterCharset charset = settings.printer_cp437   ? host::PrinterCharset::CP437
                                         : host::locale_is_utf8() ? host::PrinterCharset::UTF8
                                                                  : host::PrinterCharset::ASCII;
    printer = host::open_printer(settings.printer, charset, error);
    if (!printer && !error.empty()) {
      error = "printer: " + error;
      return false;
    }
    return true;
  }

  std::array<host::HostLine*, pc::COM_PORTS> line_pointers() const {
    std::array<host::HostLine*, pc::COM_PORTS> pointers{};
    for (int com = 0; com < pc::COM_PORTS; ++com) pointers[com] = lines[com].get();
    return pointers;
  }

  host::TerminalDevices for_terminal() {
    host::TerminalDevices devices;
    devices.lines = line_pointers();
    if (printer) {
      devices.printer_write = [this](std::span<const uint8_t> bytes) { printer->write(bytes); };
      devices.printer_flush = [this] { return host::end_print_job(*printer); };
    }
    return devices;
  }

  // The first line that could not have its device when the program needed it: true, with the
  // message and why.
  bool refused(std::string& message, host::LineRefusal& why) const {
    for (const auto& line : lines) {
      if (line && line->refused(message, why)) return true;
    }
    return false;
  }

  // Puts the devices back and says on standard error what went wrong on them (of a line that
  // could not have its device, only that, which the caller tells).
  void close_and_report() {
    for (int com = 0; com < pc::COM_PORTS; ++com) {
      if (!lines[com]) continue;
      lines[com]->close();
      std::string message;
      host::LineRefusal why = host::LineRefusal::NONE;
      if (!lines[com]->refused(message, why)) print_report(lines[com]->report());
    }
    if (printer) {
      printer->flush();
      print_report(printer->report());
    }
  }

  // Each line of a report (which names its device) on standard error.
  static void print_report(const std::string& report) {
    size_t start = 0;
    while (start < report.size()) {
      size_t end = report.find('\n', start);
      if (end == std::string::npos) end = report.size();
      if (end > start) say(report.substr(start, end - start));
      start = end + 1;
    }
  }
};

const char* environment(const char* name) {
  return std::getenv(name);
}

void print_error(const std::string& message) {
  Devices::print_report(message + "\n");
}

// The call log of this run, stamped from the calendar time now.
host::CallLog call_log_for(const host::Settings& settings) {
  return host::CallLog(settings.call_log, ::time(nullptr), host::monotonic_us(),
                       host::locale_is_utf8());
}

pc::MachineConfig machine_config(const host::Settings& settings) {
  pc::MachineConfig config;
  config.adapter = settings.adapter;
  return config;
}

int exit_code_after(int program_code, const host::TerminalBackend& backend) {
  const int signal_number = host::hang_up_signal();
  const bool asked_to_stop = signal_number == SIGTERM || signal_number == SIGHUP;
  if ((asked_to_stop || backend.terminal_gone()) && program_code == pc::BREAK_EXIT_CODE) {
    // The machine breaks off a program that keeps asking a terminal that is gone.
    say("the phone list could not be saved before the end");
    return pc::BREAK_EXIT_CODE;
  }
  if (signal_number == SIGTERM) return host::EXIT_TERMINATED;
  if (signal_number == SIGHUP || backend.terminal_gone()) return host::EXIT_HANG_UP;
  return program_code;
}

// Takes the terminal, runs the program and gives the terminal back; the exit code.
// `tell` shows a notice while the program runs (a device waited for), until it returns.
int run_on_terminal(const host::Settings& settings, Devices& devices,
                    std::function<void(const std::string&)>& tell) {
  host::install_signal_handlers();
  host::TerminalScreen screen;
  host::ScreenSetup setup;
  setup.blink = settings.blink;
  const char* no_colour = std::getenv("NO_COLOR");  // set and not empty: no colour at all
  setup.no_colour = no_colour != nullptr && *no_colour != '\0';
  setup.multiplexer = std::getenv("TMUX")  ? host::Multiplexer::TMUX
                      : std::getenv("STY") ? host::Multiplexer::SCREEN
                                           : host::Multiplexer::NONE;
  std::string error;
  if (!screen.start(setup, error)) {
    say(error);
    return host::EXIT_HOST_FAILURE;
  }
  host::TappedBackend* calls = nullptr;  // the taps, which know when a call is under way
  host::TerminalDevices terminal_devices = devices.for_terminal();
  terminal_devices.in_call = [&calls] { return calls && calls->in_call(); };
  host::TerminalBackend backend(screen, STDIN_FILENO, std::move(terminal_devices));
  tell = [&backend](const std::string& text) { backend.raise_notice(text); };
  struct Untell {
    std::function<void(const std::string&)>& tell;
    ~Untell() { tell = {}; }
  } untell{tell};
  host::CallLog log = call_log_for(settings);
  host::TappedBackend tapped(
      backend, settings.com,
      host::call_listener(
          log, [&backend](const std::string& text) { backend.raise_notice(text); }, nullptr,
          settings.modem_silent));
  tapped.let_go_between_calls();
  calls = &tapped;
  int code = 0;
  std::string fault;
  try {
    code = pc::run_program(tapped, machine_config(settings), pagedial_main);
  } catch (const std::exception& e) {
    fault = e.what();
  }
  tapped.close_taps();
  screen.stop();
  Devices::print_report(log.report());
  // The editor's own message for a file it could not open or save does not say why.
  for (const std::string& refused : refused_links()) say(refused);
  const std::string console = host::visible_text(backend.console(), true);
  std::fwrite(console.data(), 1, console.size(), stdout);
  std::fflush(stdout);
  if (!fault.empty()) {
    say(fault);
    return host::EXIT_HOST_FAILURE;
  }
  return exit_code_after(code, backend);
}

// pagedial list: the phone list on standard output.
int run_list(const host::Settings& settings) {
  host::HeadlessBackend backend({});
  const host::ListOutcome outcome =
      host::list_contacts(backend, machine_config(settings), host::locale_is_utf8());
  // A script that stores the list (pagedial list >contacts) must not take part of it for all.
  const bool written =
      std::fwrite(outcome.text.data(), 1, outcome.text.size(), stdout) == outcome.text.size() &&
      std::fflush(stdout) == 0;
  const int write_error = errno;
  if (!outcome.error.empty()) print_error(outcome.error);
  if (!written && write_error == EPIPE) {
    // A reader that stopped reading (pagedial list | head) ends it as it ends other filters.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  if (!written) {
    say("standard output: " + host::errno_text(write_error) + ": the list was not written whole");
    return host::EXIT_NO_CONTACT;
  }
  return outcome.exit_code;
}

// The exit code of a page whose line could not be had, for why.
int refusal_exit_code(host::LineRefusal why) {
  switch (why) {
    case host::LineRefusal::BUSY:
      return host::EXIT_TRY_AGAIN;
    case host::LineRefusal::STOPPED:
      return host::hang_up_signal() == SIGTERM  ? host::EXIT_TERMINATED
             : host::hang_up_signal() == SIGHUP ? host::EXIT_HANG_UP
                                                : pc::BREAK_EXIT_CODE;
    case host::LineRefusal::NONE:
      break;
  }
  return host::EXIT_BAD_SETTINGS;
}

// modem.dat as the program read it, in the list's folder; nullopt when there is none.
std::optional<std::string> read_modem_dat() {
  std::ifstream file("modem.dat", std::ios::binary);
  if (!file) return std::nullopt;
  std::string contents(16, '\0');
  file.read(contents.data(), static_cast<std::streamsize>(contents.size()));
  contents.resize(static_cast<size_t>(file.gcount()));
  return contents;
}

// pagedial page NAME: one page through the machine's lines, told on standard output.
int run_page(const host::Settings& settings) {
  host::install_signal_handlers();
  Devices devices;
  std::string error;
  if (!devices.open(settings, error, uint64_t{settings.wait_seconds} * 1000000)) {
    devices.close_and_report();
    print_error(error);
    const int code = refusal_exit_code(devices.refusal);
    host::tell_system_log(settings.contact, code, error, {});
    return code;
  }
  host::HeadlessBackend backend(devices.line_pointers());
  host::CallLog log = call_log_for(settings);
  if (!settings.again.empty()) {
    log.set_note("the gateway's page " + settings.again +
                 " called again, its first call having been cut off");
  }
  host::PageRequest request;
  request.contact = settings.contact;
  request.utf8 = host::locale_is_utf8();
  request.digits_given = settings.digits_given;
  request.digits = settings.digits;
  request.routes = settings.com;
  request.silence_is_normal = settings.modem_silent;
  host::PageOutcome outcome =
      host::page_from_script(backend, machine_config(settings), request, log);
  const host::HostLine* line =
      outcome.com_index >= 0 ? devices.lines[outcome.com_index].get() : nullptr;
  const uint64_t dropped = line ? line->dropped_count() : 0;
  std::string refusal;
  host::LineRefusal refused_why = host::LineRefusal::NONE;
  if (devices.refused(refusal, refused_why)) {
    // The port's device could not be had: the program was stopped before it dialled.
    devices.close_and_report();
    Devices::print_report(log.report());
    print_error(refusal);
    const int code = refusal_exit_code(refused_why);
    host::tell_system_log(settings.contact, code, refusal, {});
    return code;
  }
  devices.close_and_report();
  Devices::print_report(backend.console());
  Devices::print_report(log.report());
  // The line's report, just printed, says what was dropped and why: no page went out whole.
  const bool went_out = outcome.exit_code == EXIT_OK || outcome.exit_code == host::EXIT_NO_REPLY ||
                        outcome.exit_code == host::EXIT_NO_TELEPHONE;
  if (went_out && dropped > 0) outcome.exit_code = host::EXIT_PAGE_FAILED;
  if (!outcome.result.empty()) std::printf("%s\n", outcome.result.c_str());
  if (!outcome.error.empty()) print_error(outcome.error);
  const int signal_number = host::hang_up_signal();
  int code = outcome.exit_code;
  if (signal_number == SIGTERM) code = host::EXIT_TERMINATED;
  if (signal_number == SIGHUP) code = host::EXIT_HANG_UP;
  if (code == EXIT_UNRECOGNISED_UART) say(host::modem_port_advice(settings, read_modem_dat()));
  host::tell_system_log(settings.contact, code, outcome.error, outcome.result);
  return code;
}

int run_serve(const host::Settings& settings) {
  return host::run_gateway(settings, "/proc/self/exe");
}

// What each command for scripts runs; the settings' table of commands holds their words.
constexpr std::pair<host::Command, int (*)(const host::Settings&)> SCRIPTED_RUNS[] = {
    {host::Command::PAGE, run_page},
    {host::Command::LIST, run_list},
    {host::Command::SERVE, run_serve},
};

// The gateway runs its pages as /proc/self/exe, which the system names "exe", with argv[0] its own
// name: a run takes the name argv[0] gives, so that ps and a notice naming a device's holder say
// what it is.
void take_name(const char* argv0) {
  const char* slash = std::strrchr(argv0, '/');
  const char* name = slash ? slash + 1 : argv0;
  char current[16] = {};
  if (*name == '\0' || ::prctl(PR_GET_NAME, current) != 0) return;
  if (std::strncmp(current, name, sizeof current - 1) != 0) ::prctl(PR_SET_NAME, name);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc > 0) take_name(argv[0]);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  host::Settings settings;
  std::string error;
  const host::SettingsFile file = host::read_settings_file();
  if (!host::parse_settings(arguments, environment, settings, error, &file)) {
    say(error);
    return host::EXIT_BAD_SETTINGS;
  }
  if (settings.help) {
    std::fputs(host::help_text().c_str(), stdout);
    return 0;
  }
  if (settings.version) {
    std::fputs(host::version_text().c_str(), stdout);
    return 0;
  }
  // A peer or printer command that goes away is a failed write, reported after the run.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit is a failed write too, which the save reports as it does a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  for (const auto& [command, run] : SCRIPTED_RUNS) {
    if (settings.command == command) return run(settings);
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "pagedial: %s is not a terminal; run pagedial in a terminal\n",
                 isatty(STDIN_FILENO) ? "standard output" : "standard input");
    return host::EXIT_NO_TERMINAL;
  }
  host::ListLock lock;
  if (!lock.take(".", error)) {
    print_error(error);
    return host::EXIT_BAD_SETTINGS;
  }
  // A device another program holds is waited for while the editor runs on, and told in a notice.
  std::function<void(const std::string&)> tell;
  Devices devices;
  if (!devices.open(settings, error, uint64_t{settings.wait_seconds} * 1000000,
                    [&tell](const std::string& notice) {
                      if (tell) tell(notice);
                    })) {
    devices.close_and_report();
    say(error);
    return host::EXIT_BAD_SETTINGS;
  }
  const int code = run_on_terminal(settings, devices, tell);
  devices.close_and_report();
  if (code == EXIT_UNRECOGNISED_UART) say(host::modem_port_advice(settings, read_modem_dat()));
  return code;
}
