#include "platform/machine.h"

#include <algorithm>
#include <stdexcept>

#include "platform/bios_data_area.h"
#include "platform/text_memory.h"
#include "platform/timer_rate.h"

namespace pc {

namespace {

Machine* current = nullptr;

// While the program runs without waiting, the screen is still shown this often.
constexpr uint64_t PRESENT_INTERVAL_US = 50000;

constexpr uint16_t BIOS_SEGMENT = 0xF000;
constexpr uint16_t PROGRAM_SEGMENT = 0x1000;

constexpr size_t COLOUR_TEXT_BYTES = 0x4000;
constexpr size_t MONO_TEXT_BYTES = 0x1000;

// Text memory as the BIOS leaves it at power-up, a grey space in every cell, and the vectors all
// at their BIOS stubs: made once, and copied at each power-up (one per test and per fuzz input).
const std::vector<uint8_t>& blank_text() {
  static const std::vector<uint8_t> blank = [] {
    std::vector<uint8_t> cells(COLOUR_TEXT_BYTES);
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
    return cells;
  }();
  return blank;
}

}  // namespace

Machine& machine() {
  if (!current) throw std::logic_error("no machine is running");
  return *current;
}
bool machine_running() {
  return current != nullptr;
}
void set_current_machine(Machine* m) {
  current = m;
}

Machine::Machine(Backend& backend, const MachineConfig& config)
    : backend_(backend),
      config_(config),
      colour_text_(blank_text().begin(), blank_text().begin() + COLOUR_TEXT_BYTES),
      mono_text_(blank_text().begin(), blank_text().begin() + MONO_TEXT_BYTES) {
  start_us_ = now_us_ = last_present_us_ = backend_.now_us();
  for (int com = 0; com < COM_PORTS; ++com) {
    SerialLine* line = backend_.serial_line(com);
    if (!line) continue;
    uarts[com] = std::make_unique<Uart8250>(COM_BASES[com], COM_IRQS[com], line,
                                            [this, irq = COM_IRQS[com]] { update_irq_line(irq); });
    set_bda_word(BDA_COM_BASE + 2 * com, COM_BASES[com]);
    bda[BDA_COM_TIMEOUT + com] = 1;
  }
  bda[BDA_VIDEO_MODE] = boot_video_mode(config_.adapter);
  set_bda_word(BDA_COLUMNS, SCREEN_COLUMNS);
  bda[BDA_ROWS] = SCREEN_ROWS - 1;
  set_bda_dword(BDA_TICK_COUNT, config_.start_tick % TICKS_PER_DAY);
  static const std::array<FarPointer, 256> stubs = [] {
    std::array<FarPointer, 256> all{};
    for (int v = 0; v < 256; ++v) all[v] = bios_stub(static_cast<uint8_t>(v));
    return all;
  }();
  vectors = stubs;
  mouse_installed = backend_.mouse_present();
  hung_up_ = backend_.hung_up();
}

Machine::~Machine() {
  if (current == this) current = nullptr;
}

// --- boundary, polling and idling ---

void Machine::boundary(bool service) {
  advance();
  if (in_interrupt_) return;
  if (!service && !interrupt_flag) return;
  deliver_interrupts();
  if (service) deliver_break();  // DOS looks for a Ctrl-Break only when it is called
}

void Machine::advance() {
  read_clock();
  if (now_us_ - last_present_us_ >= PRESENT_INTERVAL_US) {
    present();
    // Showing the screen takes time: what the program does next happens after it.
    read_clock();
  }
  if (now_us_ != uarts_at_us_) {
    uarts_at_us_ = now_us_;
    for (auto& uart : uarts) {
      if (uart && uart->advance(now_us_)) note_change();
    }
  }
  pump_input();
}

void Machine::read_clock() {
  const uint64_t now = backend_.now_us() + skipped_us_;
  if (now > now_us_) now_us_ = now;
  update_ticks();
}

void Machine::pump_input() {
  Keystroke key;
  while (key_queue.size() < KEY_QUEUE_SIZE && backend_.next_keystroke(key)) {
    key_queue.push_back({static_cast<uint16_t>(key.scan << 8 | key.ascii), key.shift});
    note_change();
  }
  MouseRelease release;
  while (backend_.next_mouse_release(release)) {
    if (release.button < mouse_buttons.size()) {
      auto& log = mouse_buttons[release.button];
      ++log.releases;
      log.row = release.row;
      log.column = release.column;
    }
    note_change();
  }
  if (backend_.take_break()) {
    break_pending = true;
    note_change();
  }
  const bool hung_up = backend_.hung_up();
  if (hung_up != hung_up_) {
    hung_up_ = hung_up;
    note_change();
  }
}

void Machine::poll(PollKind kind, uint32_t limit) {
  note_poll(kind);
  if (++idle_polls_ >= limit) wait_for_event(false);
}

void Machine::idle(PollKind kind) {
  note_poll(kind);
  wait_for_event(kind & (POLL_KEYBOARD | POLL_MOUSE));
}

void Machine::note_poll(PollKind kind) {
  if (generation_ != poll_generation_) {
    poll_generation_ = generation_;
    idle_polls_ = 0;
    polled_ = 0;
    key_polls_ = 0;
  }
  polled_ |= kind;
  if (kind & (POLL_KEYBOARD | POLL_MOUSE)) ++key_polls_;
}

void Machine::wait_for_event(bool for_key) {
  uint64_t deadline = NEVER;
  if (polled_ & POLL_TICKS) deadline = tick_start_us(std::max(elapsed_ticks_ + 1, awaited_tick_));
  for (auto& uart : uarts) {
    if (uart) deadline = std::min(deadline, uart->next_event_us(now_us_));
  }
  // One glance at the keyboard before a long wait on something else is not a wait for a key:
  // the next key would be typed during that wait. A glance in each of two runs in a row is (a
  // loop that looks at the keyboard once a tick), and so is one when nothing else can come.
  const bool glanced = polled_ & (POLL_KEYBOARD | POLL_MOUSE);
  const bool awaiting_key =
      for_key || key_polls_ >= 2 || (glanced && (glanced_before_ || deadline == NEVER));
  glanced_before_ = glanced && !awaiting_key;
  idle_polls_ = 0;
  polled_ = 0;
  key_polls_ = 0;
  if (awaiting_key && hung_up_) return;  // keys never run out once the terminal is gone
  if (!awaiting_key && stopping() && deadline != NEVER) {
    // A program that is being stopped does not sit out its waits (a call's can be minutes):
    // its clock runs on to the deadline at once, and it reaches its way out (the save that Esc
    // makes, its Ctrl-Break handler) with every step it takes on the way, only sooner.
    if (deadline > now_us_) skipped_us_ += deadline - now_us_;
    advance();
    return;
  }
  present();
  backend_.idle_until(deadline, awaiting_key);
  uarts_at_us_ = NEVER;  // the lines may have changed while the machine idled
  advance();
}

void Machine::finish_sending() {
  for (;;) {
    uint64_t deadline = NEVER;
    for (auto& uart : uarts) {
      if (uart && uart->holding()) deadline = std::min(deadline, uart->next_event_us(now_us_));
    }
    if (deadline == NEVER) return;
    if (stopping()) {
      skipped_us_ += deadline > now_us_ ? deadline - now_us_ : 0;  // as the waits were
    } else {
      backend_.idle_until(deadline - skipped_us_, false);
      uarts_at_us_ = NEVER;
    }
    advance();
  }
}

void Machine::answer_hung_up_read() {
  if (++hung_up_answers_ == HUNG_UP_ANSWER_LIMIT) {
    break_pending = true;
    note_change();
  }
}

// --- time ---

void Machine::update_ticks() {
  const uint64_t elapsed = ticks_in_us(now_us_ - start_us_);
  if (elapsed == elapsed_ticks_) return;
  const uint64_t before = config_.start_tick + elapsed_ticks_;
  const uint64_t after = config_.start_tick + elapsed;
  elapsed_ticks_ = elapsed;
  set_bda_dword(BDA_TICK_COUNT, static_cast<uint32_t>(after % TICKS_PER_DAY));
  if (after / TICKS_PER_DAY != before / TICKS_PER_DAY) bda[BDA_MIDNIGHT] = 1;
  note_change();
}

uint32_t Machine::tick_count() const {
  return static_cast<uint32_t>((config_.start_tick + elapsed_ticks_) % TICKS_PER_DAY);
}

uint64_t Machine::tick_start_us(uint64_t elapsed_ticks) const {
  return start_us_ + us_of_ticks(elapsed_ticks);
}

// --- memory ---

uint8_t* Machine::video(uint16_t segment) {
  if (segment == COLOUR_TEXT_SEGMENT) return colour_text_.data();
  if (segment == MONO_TEXT_SEGMENT) return mono_text_.data();
  return nullptr;
}

uint16_t Machine::displayed_segment() const {
  return bda[BDA_VIDEO_MODE] == 7 ? MONO_TEXT_SEGMENT : COLOUR_TEXT_SEGMENT;
}

void Machine::set_bda_word(uint16_t offset, uint16_t value) {
  bda[offset] = value & 0xFF;
  bda[offset + 1] = value >> 8;
}

void Machine::set_bda_dword(uint16_t offset, uint32_t value) {
  set_bda_word(offset, value & 0xFFFF);
  set_bda_word(offset + 2, value >> 16);
}

uint16_t Machine::get_bda_word(uint16_t offset) const {
  return static_cast<uint16_t>(bda[offset] | bda[offset + 1] << 8);
}

Frame Machine::frame() const {
  Frame f;
  f.cells = const_cast<Machine*>(this)->video(displayed_segment());
  f.cursor_column = bda[BDA_CURSOR];
  f.cursor_row = bda[BDA_CURSOR + 1];
  f.monochrome = bda[BDA_VIDEO_MODE] == 7;
  f.greyscale = !f.monochrome && (config_.adapter == VideoAdapter::VGA_MONO ||
                                  config_.adapter == VideoAdapter::MCGA_MONO);
  return f;
}

void Machine::present() {
  last_present_us_ = now_us_;
  backend_.present(frame());
}

// --- keyboard ---

bool Machine::take_key(uint16_t& code) {
  if (key_queue.empty()) return false;
  code = key_queue.front().code;
  bda[BDA_SHIFT_FLAGS] = key_queue.front().shift;
  key_queue.pop_front();
  note_change();
  return true;
}

// --- interrupts ---

FarPointer Machine::register_routine(InterruptRoutine routine) {
  auto found = addresses_.find(routine);
  if (found != addresses_.end()) return found->second;
  const FarPointer address{PROGRAM_SEGMENT, next_routine_offset_};
  next_routine_offset_ = static_cast<uint16_t>(next_routine_offset_ + 0x10);
  routines_[static_cast<uint32_t>(address.segment) << 16 | address.offset] = routine;
  addresses_[routine] = address;
  return address;
}

FarPointer Machine::bios_stub(uint8_t vector) {
  return {BIOS_SEGMENT, static_cast<uint16_t>(0xE000 + vector * 4)};
}

void Machine::call_vector(uint8_t number) {
  const FarPointer target = vectors[number];
  if (target.segment == BIOS_SEGMENT && target.offset >= 0xE000 &&
      (target.offset - 0xE000) % 4 == 0 && (target.offset - 0xE000) / 4 < 256) {
    const int stub = (target.offset - 0xE000) / 4;
    // The BIOS's own handler of an unused IRQ only ends the interrupt.
    if (stub >= Pic8259::VECTOR_BASE && stub < Pic8259::VECTOR_BASE + 8) {
      pic.write(Pic8259::COMMAND_PORT, 0x20);
    }
    if (stub == 0x23 && default_break_action) default_break_action();
    return;
  }
  auto found = routines_.find(static_cast<uint32_t>(target.segment) << 16 | target.offset);
  if (found == routines_.end()) {
    throw std::logic_error("interrupt vector points where no routine is loaded");
  }
  found->second();
}

void Machine::deliver_interrupts() {
  for (int irq = pic.pending(); irq >= 0; irq = pic.pending()) {
    pic.acknowledge(irq);
    const bool flag = interrupt_flag;
    interrupt_flag = false;
    in_interrupt_ = true;
    struct Restore {
      Machine* m;
      bool flag;
      ~Restore() {
        m->in_interrupt_ = false;
        m->interrupt_flag = flag;
      }
    } restore{this, flag};
    call_vector(static_cast<uint8_t>(Pic8259::VECTOR_BASE + irq));
  }
}

void Machine::deliver_break() {
  if (!break_pending || in_break_) return;
  break_pending = false;
  in_break_ = true;
  struct Restore {
    bool* flag;
    ~Restore() { *flag = false; }
  } restore{&in_break_};
  call_vector(0x23);
}

Uart8250* Machine::uart_at(uint16_t port, int& offset) {
  for (auto& uart : uarts) {
    if (uart && port >= uart->base() && port < uart->base() + 8) {
      offset = port - uart->base();
      return uart.get();
    }
  }
  return nullptr;
}

void Machine::update_irq_line(int irq) {
  // COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3; either port's line raises it.
  bool level = false;
  for (auto& uart : uarts) {
    if (uart && uart->irq() == irq && uart->irq_line()) level = true;
  }
  pic.set_line(irq, level);
}

std::string Machine::resolve_path(const char* name) const {
  if (name[0] == '/') return name;
  return config_.current_directory + "/" + name;
}

}  // namespace pc
