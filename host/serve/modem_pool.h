// The modems the gateway pages through: every COM port set to a modem's line (a serial device or
// a TCP peer), each with the page under way on it. A page runs on the port modem.dat names, as
// pagedial page runs it, with the line of the modem chosen put on that port and no other line
// open, so that pages on different modems go out side by side and each holds only its own
// device. Without such a line (the built-in modem, a pty) the pages take turns at the settings as
// they are.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/lines/tcp_line.h"
#include "host/serve/page_runner.h"
#include "host/settings/settings.h"

namespace host {

struct ModemSlot {
  int com = -1;        // the port (0-3) whose line this is; -1: the settings as they are
  std::string route;   // that port's setting
  std::string device;  // for tty:PATH, the path, to see whether another program holds it
  std::unique_ptr<TcpServer> server;  // for tcp:HOST:PORT, to see whether another client has it
  PageRunner runner;                  // the page under way on it

  bool busy() const { return runner.running(); }
};

class ModemPool {
 public:
  explicit ModemPool(const Settings& settings);

  // The modem a page due now goes to, nullptr to wait: the first free one (none of our pages on
  // it, no other program holding its device, no other client of this machine on its server); while
  // our own calls run on the others, a page waits for one of them to end; with none of ours under
  // way, the first without one of ours, where the page takes its turn in the device's queue behind
  // the editor or script that holds it.
  ModemSlot* pick();
  // The arguments of `pagedial page` for a page on `slot`, after its own (NAME, --digits, ...).
  std::vector<std::string> settings_for(const ModemSlot& slot) const;
  // What the log says of where a page goes: empty for the settings as they are.
  std::string where(const ModemSlot& slot) const;
  // Whether some modem without one of our pages is held by another program, which may let go
  // without our hearing of it: then the gateway looks again now and then.
  bool waits_for_others() const { return waits_for_others_; }

  std::vector<std::unique_ptr<ModemSlot>>& slots() { return slots_; }
  const std::vector<std::unique_ptr<ModemSlot>>& slots() const { return slots_; }
  bool any_busy() const;

 private:
  bool held_by_another(const ModemSlot& slot) const;
  // The port modem.dat names (0-3), read now, as the page's own run will; -1 when it names none.
  static int modem_dat_port();

  std::vector<std::string> given_;           // the settings as given
  std::vector<std::string> other_settings_;  // the given settings but the COM ports'
  std::string lock_folder_;
  std::vector<std::unique_ptr<ModemSlot>> slots_;
  bool waits_for_others_ = false;
};

}  // namespace host
