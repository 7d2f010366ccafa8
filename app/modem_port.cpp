// modem.dat and the port prompt: the modem's COM port is asked for once and remembered.
#include <string>

#include "app/main_sequence.h"
#include "app/startup_steps.h"
#include "platform/files.h"
#include "window/window.h"

namespace {

constexpr char MODEM_FILE[] = "modem.dat";

// The run goes on with the chosen port; the user learns why it will be asked for again.
void report_store_failure(int error) {
  const std::string message =
      std::string("ERROR SAVING ") + MODEM_FILE + "\n" + file_error_text(error);
  error_popup(message.c_str());
}

// Writes the port digit and a line end into a new file that then takes modem.dat's place whole:
// a failure at any point leaves no modem.dat, so the next start asks again instead of refusing
// an empty or cut-off one for ever.
void store_modem_port() {
  DosFile* file = file_create_beside(MODEM_FILE);
  if (!file) return report_store_failure(file_last_error());
  const char line[3] = {startup.modem_port_text[0], '\r', '\n'};
  if (file_write(line, sizeof line, file) != sizeof line || file_replace(file, MODEM_FILE) != 0) {
    const int error = file_last_error();
    file_discard(file);
    return report_store_failure(error);
  }
  file_close(file);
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
