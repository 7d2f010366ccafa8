// modem.dat and the port prompt: the modem's COM port is asked for once and remembered.
#include "app/main_sequence.h"
#include "app/startup_steps.h"
#include "platform/files.h"
#include "window/window.h"

namespace {

constexpr char MODEM_FILE[] = "modem.dat";

// Writes the port digit and a line end. A file that could not be written whole is removed, so
// that the next start asks again instead of refusing an empty or cut-off modem.dat for ever.
void store_modem_port() {
  DosFile* file = file_open(MODEM_FILE, "w");
  if (!file) return;
  const char line[3] = {startup.modem_port_text[0], '\r', '\n'};
  const bool written = file_write(line, sizeof line, file) == sizeof line;
  const bool closed = file_close(file) == 0;
  if (!written || !closed) file_remove(MODEM_FILE);
}

}  // namespace

bool read_modem_port_file() {
  DosFile* file = file_open(MODEM_FILE, "r");
  if (!file) return false;
  if (file_read(startup.modem_port_text, 1, file) != 1) startup.modem_port_text[0] = '\0';
  startup.modem_port_text[1] = '\0';
  file_close(file);
  return true;
}

void ask_modem_port() {
  show_banner();
  if (!read_modem_port_file()) {
    startup.modem_port_text[0] = '2';
    startup.modem_port_text[1] = '\0';
  }
  open_window(10, 27, 12, 52, 0, 0x14, 0x1F);
  add_shadow(7);
  begin_form(0x71, 0x71);
  print_in_window(0, 1, 0x1F, "Com Port modem is in ");
  define_input_field(0, 22, startup.modem_port_text, "*", 'U', 1, nullptr, 0);
  const int16_t left_with_esc = read_form();
  close_window();
  if (left_with_esc == 1 || startup.modem_port_text[0] == ' ') return;
  store_modem_port();
}
