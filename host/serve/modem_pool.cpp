#include "host/serve/modem_pool.h"

#include <fstream>

#include "host/common/lock_holder.h"
#include "host/common/uucp_lock.h"
#include "host/lines/device_setting.h"
#include "host/lines/line_kinds.h"

namespace host {

namespace {

bool is_com_setting(const std::string& given) {
  return given.size() > 6 && given.compare(0, 5, "--com") == 0 && given[5] >= '1' &&
         given[5] <= '4' && given[6] == '=';
}

}  // namespace

ModemPool::ModemPool(const Settings& settings)
    : given_(settings.given), lock_folder_(settings.lock_folder) {
  for (const std::string& given : settings.given) {
    if (!is_com_setting(given)) other_settings_.push_back(given);
  }
  for (int com = 0; com < pc::COM_PORTS; ++com) {
    LineSetting line;
    std::string error;
    if (!parse_line_setting(settings.com[com], line, error) || line.kind->open == nullptr) continue;
    const std::string kind = line.kind->name;
    // The built-in modem has no telephone line behind it; a pty's link is named by its port, which
    // would move with it.
    if (kind != "tty" && kind != "tcp") continue;
    auto slot = std::make_unique<ModemSlot>();
    slot->com = com;
    slot->route = settings.com[com];
    if (kind == "tty") slot->device = line.target;
    if (kind == "tcp") slot->server = std::make_unique<TcpServer>(line.target);
    slots_.push_back(std::move(slot));
  }
  if (slots_.empty()) slots_.push_back(std::make_unique<ModemSlot>());
}

bool ModemPool::any_busy() const {
  for (const auto& slot : slots_) {
    if (slot->busy()) return true;
  }
  return false;
}

bool ModemPool::held_by_another(const ModemSlot& slot) const {
  // Our own pages are not among the clients: a slot with one is busy, and is not asked.
  if (slot.server) return slot.server->local_client() != 0;
  if (slot.device.empty()) return false;
  if (flock_holder(slot.device) != 0) return true;
  return !lock_folder_.empty() && uucp_lock_holder(lock_folder_, slot.device) != 0;
}

ModemSlot* ModemPool::pick() {
  waits_for_others_ = false;
  ModemSlot* first_idle = nullptr;
  for (const auto& slot : slots_) {
    if (slot->busy()) continue;
    if (!held_by_another(*slot)) return slot.get();
    waits_for_others_ = true;
    if (!first_idle) first_idle = slot.get();
  }
  // Our own calls end within a call's time; another program's hold may last for hours.
  if (any_busy()) return nullptr;
  waits_for_others_ = false;
  return first_idle;
}

int ModemPool::modem_dat_port() {
  std::ifstream in("modem.dat", std::ios::binary);
  char digit = 0;
  if (!in.get(digit) || digit < '1' || digit > '0' + pc::COM_PORTS) return -1;
  return digit - '1';
}

std::vector<std::string> ModemPool::settings_for(const ModemSlot& slot) const {
  const int port = slot.com >= 0 ? modem_dat_port() : -1;
  if (port < 0) return given_;  // the page's own run tells what is wrong, as pagedial page would
  std::vector<std::string> out = other_settings_;
  for (int com = 0; com < pc::COM_PORTS; ++com) {
    out.push_back("--com" + std::to_string(com + 1) + "=" + (com == port ? slot.route : "none"));
  }
  return out;
}

std::string ModemPool::where(const ModemSlot& slot) const {
  if (slot.com < 0) return {};
  return " on " + slot.route + " (COM" + std::to_string(slot.com + 1) + "'s line)";
}

}  // namespace host
