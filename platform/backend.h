// The one seam between the modelled PC and the world outside it. A back end (the Linux host, or the
// simulated machine of the tests) implements these two interfaces; nothing else crosses.
#pragma once

#include <cstdint>
#include <span>

namespace pc {

class MemoryFiles;

// The BIOS keyboard flags byte at 40:17h uses the same bits.
enum ShiftFlag : uint8_t {
  SHIFT_RIGHT = 0x01,
  SHIFT_LEFT = 0x02,
  SHIFT_CTRL = 0x04,
  SHIFT_ALT = 0x08,
};

// One key press as the BIOS keyboard handler would queue it.
struct Keystroke {
  uint8_t scan = 0;   // BIOS scan code (the "second code" of an extended key)
  uint8_t ascii = 0;  // character code, 0 for an extended key
  uint8_t shift = 0;  // ShiftFlag bits held while the key went down
  bool operator==(const Keystroke&) const = default;
};

enum MouseButton : uint8_t { MOUSE_LEFT = 0, MOUSE_RIGHT = 1, MOUSE_MIDDLE = 2 };

struct MouseRelease {
  uint8_t button = MOUSE_LEFT;
  uint8_t row = 0;  // text cell, 0-based
  uint8_t column = 0;
  bool operator==(const MouseRelease&) const = default;
};

// The line settings that the UART's divisor latch and line control register describe.
struct LineFormat {
  uint32_t baud = 1200;
  uint8_t data_bits = 8;
  char parity = 'N';  // N, O, E, M (mark) or S (space)
  uint8_t stop_bits = 1;
  bool operator==(const LineFormat&) const = default;
};

// Modem status lines, in the bit positions of the 8250's modem status register.
enum ModemLine : uint8_t {
  LINE_CTS = 0x10,
  LINE_DSR = 0x20,
  LINE_RI = 0x40,
  LINE_DCD = 0x80,
};

// Line status error bits that can come with a received character (8250 LSR bits 1-4).
enum ReceiveError : uint8_t {
  RX_OVERRUN = 0x02,
  RX_PARITY = 0x04,
  RX_FRAMING = 0x08,
  RX_BREAK = 0x10,
};

// What hangs on one COM port's line: a modem, a host device, a network peer, a test script.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  virtual void set_format(const LineFormat& format) = 0;
  virtual void set_control(bool dtr, bool rts) = 0;
  // Whether a character may start to leave now. A line whose device must first be had (another
  // program holds it) says no: the UART keeps the character in its holding register, THRE clear,
  // and asks again as time passes, so the program waits as it would for a slow transmitter.
  virtual bool ready_to_send() { return true; }
  // A character has started to leave the UART; the UART paces the next one.
  virtual void transmit(uint8_t byte) = 0;
  // The next received character, if one has arrived; `errors` takes ReceiveError bits.
  virtual bool receive(uint8_t& byte, uint8_t& errors) = 0;
  // ModemLine bits.
  virtual uint8_t modem_status() = 0;
};

// What the screen shows: the displayed text page and the hardware cursor.
struct Frame {
  const uint8_t* cells = nullptr;  // 25 rows of 80 (character, attribute) pairs
  uint8_t cursor_row = 0;          // 0-based
  uint8_t cursor_column = 0;
  bool cursor_visible = true;
  bool monochrome = false;  // attributes follow the monochrome adapter's rules
  bool greyscale = false;   // a colour text mode shown on a monochrome display
};

inline constexpr uint64_t NEVER = UINT64_MAX;

inline constexpr int COM_PORTS = 4;  // COM1 to COM4

class Backend {
 public:
  virtual ~Backend() = default;

  // The machine clock, in microseconds; it never goes backwards.
  virtual uint64_t now_us() = 0;
  // Block until input may have arrived or the clock reaches `deadline_us` (NEVER: no deadline).
  // `awaiting_key` says the program is polling the keyboard.
  virtual void idle_until(uint64_t deadline_us, bool awaiting_key) = 0;

  virtual bool next_keystroke(Keystroke& key) = 0;
  virtual bool next_mouse_release(MouseRelease& release) = 0;
  virtual bool mouse_present() = 0;
  // Ctrl-Break (or the terminal's interrupt key) was pressed since the last call.
  virtual bool take_break() = 0;
  // The user's terminal has gone away or the system asks the program to stop: the keyboard
  // answers every read with Esc and line input with an empty line, so the program leaves as a
  // user pressing Esc would.
  virtual bool hung_up() = 0;

  virtual void present(const Frame& frame) = 0;
  virtual void bell() = 0;
  // Bytes the program wrote to standard output (the console), besides showing them on screen.
  virtual void console_text(std::span<const char> text) = 0;

  // 0 = COM1 .. 3 = COM4; nullptr when the machine has no such port.
  virtual SerialLine* serial_line(int com_index) = 0;
  virtual void printer_write(std::span<const uint8_t> bytes) = 0;
  virtual void printer_flush() = 0;

  // The machine's files, when the back end keeps them itself (platform/memory_files.h); nullptr:
  // they are the system's.
  virtual MemoryFiles* memory_files() { return nullptr; }
};

}  // namespace pc
