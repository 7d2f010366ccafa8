// The program's main sequence: video, the modem's port, its line settings through the BIOS, the
// serial driver, the banner, the phone list and the final clear.
#include "app/main_sequence.h"

#include <cstdio>

#include "app/phone_list.h"
#include "app/startup_steps.h"
#include "editor/editor.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/run.h"
#include "platform/video.h"
#include "serial/serial.h"
#include "window/window.h"

startup_state startup;

namespace {

constexpr int16_t EGA_MONO = 2;
constexpr int16_t VGA_MONO = 4;
constexpr int16_t CGA = 8;  // the kit's code for colour text memory

// INT 14h: service 0 with 1200 baud (bits 7-5 = 100), no parity, one stop bit, 8 data bits.
constexpr uint8_t SERIAL_INIT = 0;
constexpr uint8_t SERIAL_SEND = 1;
constexpr uint8_t SERIAL_RECEIVE = 2;
constexpr uint8_t LINE_1200_8N1 = 0x83;
constexpr int32_t SETTLE_TICKS = 18;  // about a second for the modem after its carriage return

constexpr uint8_t CTRL_BREAK_VECTOR = 0x23;

void set_up_video() {
  init_video();
  const int16_t adapter = detect_video_adapter();
  if (adapter >= EGA_MONO && adapter <= VGA_MONO) editor_state.mono_flag = 'M';
  if (adapter == VGA_MONO) {
    // The VGA runs a monochrome display in the colour text mode.
    window_kit.adapter_code = CGA;
    window_kit.screen_segment = COLOUR_TEXT_SEGMENT;
  }
}

int16_t port_number_value(const char* text) {
  return text[0] >= '0' && text[0] <= '9' ? static_cast<int16_t>(text[0] - '0') : 0;
}

void initialise_port_through_bios(int16_t com_index) {
  if (com_index < 0 || com_index > 3) return;
  const uint16_t port = static_cast<uint16_t>(com_index);
  bios_serial(SERIAL_INIT, LINE_1200_8N1, port);
  bios_serial(SERIAL_SEND, '\r', port);
  bios_serial(SERIAL_RECEIVE, 255, port);
}

// Ctrl-Break: an installed driver points the IRQ's vector at its handler; it is taken out so that
// DOS is not left with a vector into a program that has ended. Over unsaved edits the editor
// first says how to save or leave, and the program goes on.
void break_handler() {
  if (editor_takes_break()) return;
  if (get_vector(serial_rx_vector()) == far_address(serial_rx_handler)) serial_remove();
  dos_exit(pc::BREAK_EXIT_CODE);
}

}  // namespace

void install_break_handler() {
  set_vector(CTRL_BREAK_VECTOR, far_address(break_handler));
}

void start_program() {
  window_reset();
  serial_reset();
  editor_reset();
  startup = startup_state{};
  install_break_handler();
  set_up_video();
}

bool open_modem_port() {
  startup.com_index = static_cast<int16_t>(port_number_value(startup.modem_port_text) - 1);
  initialise_port_through_bios(startup.com_index);
  wait_ticks(SETTLE_TICKS);
  uint16_t address = 0;
  if (!serial_locate_port(startup.com_index, &address)) {
    char message[64];
    std::snprintf(message, sizeof message, "unrecognizable RS232 address - %x\n", address);
    console_print(message);
    return false;
  }
  serial_install();
  return true;
}

int pagedial_main() {
  start_program();
  if (!read_modem_port_file()) ask_modem_port();
  if (!open_modem_port()) return EXIT_UNRECOGNISED_UART;
  show_banner();
  edit_phone_list();
  fill_region(0, 0, 24, 79, ' ', 0x0F);
  serial_remove();
  return EXIT_OK;
}
