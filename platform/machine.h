// The modelled PC: its memory, devices, clock and interrupts. The program reaches it only through
// the small headers of platform/; back ends and tests also look at it directly through here.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/config.h"
#include "platform/faults.h"
#include "platform/pic8259.h"
#include "platform/uart8250.h"
#include "platform/vector_table.h"

struct DosFile;

namespace pc {

// What a waiting program keeps reading; tells the back end what it is waiting for.
enum PollKind : uint8_t {
  POLL_KEYBOARD = 0x01,
  POLL_TICKS = 0x02,
  POLL_UART = 0x04,
  POLL_MOUSE = 0x08,
};

// One step of the program's own traffic with the hardware and the vector table, for tests that
// check the order of a driver's steps. The BIOS's and DOS's own port I/O is not recorded.
struct BusEvent {
  enum Kind : uint8_t { PORT_IN, PORT_OUT, GET_VECTOR, SET_VECTOR, CLI, STI };
  Kind kind;
  uint16_t address = 0;  // the port, or the vector number
  uint32_t value = 0;    // the byte read or written, or the vector's segment << 16 | offset
  bool operator==(const BusEvent&) const = default;
};

inline constexpr uint16_t COM_BASES[COM_PORTS] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr int COM_IRQS[COM_PORTS] = {4, 3, 4, 3};

class Machine {
 public:
  // Unchanged polls in a row after which a program is taken to be waiting.
  static constexpr uint32_t IDLE_POLL_LIMIT = 16;
  // The same for a main line that only opens and closes interrupts: reading the receive ring
  // empty takes up to twice its 9999 characters of them, and that is no wait.
  static constexpr uint32_t INTERRUPT_WAIT_POLL_LIMIT = 32768;

  Machine(Backend& backend, const MachineConfig& config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Backend& backend() { return backend_; }
  const MachineConfig& config() const { return config_; }
  Faults& faults() { return faults_; }

  // --- the boundary of every platform call ---
  // Lets time pass up to the back end's clock and takes pending interrupts. `service` marks a
  // DOS or BIOS service, which runs with interrupts enabled whatever the caller's flag and is
  // where a pending Ctrl-Break is acted on.
  void boundary(bool service = false);
  // A read that a waiting program repeats. Polls that keep finding nothing changed make the
  // machine idle in the back end until something could have changed; `limit` is how many in a
  // row it takes.
  void poll(PollKind kind, uint32_t limit = IDLE_POLL_LIMIT);
  // Something the program can observe has changed (ends a run of idle polls).
  void note_change() { ++generation_; }
  // A serial line has something new at this instant (a back end told so while the program runs).
  void lines_changed() { uarts_at_us_ = NEVER; }
  // The program has ended: a character still in a UART's holding register goes out as the UART
  // would send it with no program running, one character time after the one before.
  void finish_sending();
  // For services that wait: idles once, as a run of unchanged polls of `kind` would; a kind
  // with the keyboard or mouse in it waits for a key.
  void idle(PollKind kind);

  // --- time ---
  uint64_t now_us() const { return now_us_; }
  uint32_t tick_count() const;
  // The program waits on the tick count until it has grown by `ticks`: a run of tick polls then
  // idles to that tick in one sleep rather than to each next tick.
  void await_ticks(uint32_t ticks) { awaited_tick_ = elapsed_ticks_ + ticks; }

  // --- memory ---
  uint8_t* video(uint16_t segment);
  uint16_t displayed_segment() const;
  std::array<uint8_t, 256> bda{};
  void set_bda_word(uint16_t offset, uint16_t value);
  void set_bda_dword(uint16_t offset, uint32_t value);
  uint16_t get_bda_word(uint16_t offset) const;
  Frame frame() const;
  void present();

  // --- keyboard ---
  static constexpr size_t KEY_QUEUE_SIZE = 15;  // the BIOS buffer holds 15 keys
  struct QueuedKey {
    uint16_t code;  // scan code << 8 | character
    uint8_t shift;
  };
  std::deque<QueuedKey> key_queue;
  bool take_key(uint16_t& code);  // dequeues; the shift flags become the key's own
  int pushed_back_key = -1;       // the C library's one pushed-back key, -1 = none
  int dos_pending_scan = -1;      // second code of an extended key read through DOS 08h
  bool hung_up() const { return hung_up_; }
  // The program is being stopped: its terminal is gone, the system asked it to end, or a
  // Ctrl-Break waits to be taken.
  bool stopping() const { return hung_up_ || break_pending; }
  // Answers one read of a keyboard whose terminal has gone away. A program that keeps reading
  // after this many answers is not leaving by itself, and is broken off with Ctrl-Break.
  static constexpr uint32_t HUNG_UP_ANSWER_LIMIT = 1000;
  void answer_hung_up_read();

  // --- interrupts ---
  std::array<FarPointer, 256> vectors{};
  bool interrupt_flag = true;
  bool in_interrupt() const { return in_interrupt_; }
  FarPointer register_routine(InterruptRoutine routine);
  static FarPointer bios_stub(uint8_t vector);
  // Runs the routine that vector `number` points at, as an INT would.
  void call_vector(uint8_t number);
  Pic8259 pic;
  std::array<std::unique_ptr<Uart8250>, COM_PORTS> uarts;
  Uart8250* uart_at(uint16_t port, int& offset);
  bool break_pending = false;
  // What DOS does with a Ctrl-Break while vector 23h is still the BIOS's own: set by whatever
  // runs the program (it ends it); without one the break is let pass.
  std::function<void()> default_break_action;

  // --- the bus trace: off until a test turns it on ---
  bool trace_bus = false;
  std::vector<BusEvent> bus_trace;
  void trace(BusEvent::Kind kind, uint16_t address = 0, uint32_t value = 0) {
    if (trace_bus) bus_trace.push_back({kind, address, value});
  }

  // --- mouse ---
  bool mouse_installed = false;
  struct ButtonLog {
    uint16_t releases = 0;
    uint8_t row = 0;
    uint8_t column = 0;
  };
  std::array<ButtonLog, 3> mouse_buttons{};

  // --- DOS resources, given back when the program ends ---
  std::set<DosFile*> open_files;
  // Where each file the program writes or edits stands: its folder, held open from the first time
  // the program names the file to write it, and its name there (a link followed then stays
  // followed; one that appears later never is). Keyed by the path the program names.
  struct FilePlace {
    int folder = -1;
    std::string name;
  };
  std::map<std::string, FilePlace> file_places;
  std::set<void*> heap_blocks;
  int last_file_error = 0;
  std::string resolve_path(const char* name) const;

 private:
  void advance();
  void read_clock();
  void pump_input();
  void update_ticks();
  void deliver_interrupts();
  void deliver_break();
  // A UART's interrupt line changed: the 8259 sees the lines of the ports on `irq` together.
  void update_irq_line(int irq);
  void note_poll(PollKind kind);
  void wait_for_event(bool for_key);
  uint64_t tick_start_us(uint64_t elapsed_ticks) const;

  Backend& backend_;
  MachineConfig config_;
  Faults faults_;

  uint64_t start_us_ = 0;
  uint64_t now_us_ = 0;
  uint64_t skipped_us_ = 0;  // waits let run out at once while stopping, ahead of the back end
  uint64_t last_present_us_ = 0;
  // The UARTs have caught up with this time: a register access catches its own up, and a line
  // changes only as time passes or while the machine idles, so the next boundary at the same
  // time has nothing to pass on (the program polls many times an instant).
  uint64_t uarts_at_us_ = NEVER;
  uint64_t elapsed_ticks_ = 0;
  uint64_t awaited_tick_ = 0;  // the elapsed tick an announced tick wait ends at

  uint64_t generation_ = 0;
  uint64_t poll_generation_ = ~0ull;
  uint32_t idle_polls_ = 0;
  uint8_t polled_ = 0;           // PollKind bits polled since the last change or idle
  uint32_t key_polls_ = 0;       // of those, keyboard and mouse polls
  bool glanced_before_ = false;  // the last idle's run looked at the keyboard just once

  bool in_interrupt_ = false;
  bool in_break_ = false;
  bool hung_up_ = false;
  uint32_t hung_up_answers_ = 0;

  std::vector<uint8_t> colour_text_;
  std::vector<uint8_t> mono_text_;
  std::map<uint32_t, InterruptRoutine> routines_;
  std::map<InterruptRoutine, FarPointer> addresses_;
  uint16_t next_routine_offset_ = 0x0100;
};

// Closes every file the program left open, without the program's interrupts or faults, and
// removes those made beside another that never took its place (platform/files.cpp, which keeps
// the files).
void close_all_files(Machine& m);

// The running machine; only valid inside run_program (or while a test holds a Machine).
Machine& machine();
bool machine_running();
void set_current_machine(Machine* m);

}  // namespace pc
