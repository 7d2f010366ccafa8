// The simulated back end: runs the real program in-process on a virtual clock that moves only
// while the program waits. Keys are typed one at a time, each when the program next waits for a
// key; checkpoints in the key script run at that moment too.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/backend.h"
#include "platform/config.h"
#include "platform/faults.h"
#include "platform/machine.h"
#include "platform/memory_files.h"

namespace sim {

// Keys by name, as a test types them.
struct Key {
  pc::Keystroke stroke;
};
Key ch(char c);  // an ordinary character key; Ctrl is held for the control codes 1-26
Key ctrl(char letter);
Key with_shift(Key key, uint8_t shift);
extern const Key ENTER, ESC, TAB, SHIFT_TAB, CTRL_TAB, BACKSPACE, UP, DOWN, LEFT, RIGHT, HOME, END,
    PGUP, PGDN, CTRL_HOME, CTRL_END, INSERT, DELETE, F1, F2, F3, F9, F10, CTRL_D;

// Raised when the program waits for something that can never come (no keys left to type and
// nothing under way), or runs past the time limit.
struct Stalled : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SimPc;

// One serial line: what the program sent and what the test has it receive.
class SimLine : public pc::SerialLine {
 public:
  struct Sent {
    uint8_t byte;
    uint64_t us;    // machine time when the UART started sending it
    uint32_t tick;  // BIOS tick count then
  };

  // Bytes that arrive at machine time `at_us` (default: at once); `errors` are ReceiveError bits.
  void receive_at(uint64_t at_us, const std::string& bytes, uint8_t errors = 0);
  void receive(const std::string& bytes, uint8_t errors = 0) { receive_at(0, bytes, errors); }

  std::string sent_text() const;
  const std::vector<Sent>& sent() const { return sent_; }
  // Ticks from the end of the first `first` sent to the start of the first `second` after it.
  int64_t ticks_between(const std::string& first, const std::string& second) const;
  pc::LineFormat format() const { return format_; }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  uint8_t status = pc::LINE_CTS | pc::LINE_DSR;  // the modem status lines the line presents
  // The line takes no character before this machine time, as a device another program holds.
  uint64_t free_from_us = 0;
  size_t pending_receive() const { return incoming_.size(); }

  // pc::SerialLine
  void set_format(const pc::LineFormat& format) override { format_ = format; }
  void set_control(bool dtr, bool rts) override {
    dtr_ = dtr;
    rts_ = rts;
  }
  bool ready_to_send() override;
  void transmit(uint8_t byte) override;
  bool receive(uint8_t& byte, uint8_t& errors) override;
  uint8_t modem_status() override { return status; }

 private:
  friend class SimPc;
  struct Incoming {
    uint64_t at_us;
    uint8_t byte;
    uint8_t errors;
  };
  SimPc* pc_ = nullptr;
  std::vector<Sent> sent_;
  std::deque<Incoming> incoming_;
  pc::LineFormat format_{};
  bool dtr_ = false;
  bool rts_ = false;
};

// What a test puts where the program expects a regular file.
enum class NotAFile : uint8_t { FIFO, DEVICE_LINK, FOLDER };
inline constexpr NotAFile NOT_FILES[] = {NotAFile::FIFO, NotAFile::DEVICE_LINK, NotAFile::FOLDER};
const char* describe(NotAFile kind);

// Files kept in memory rather than in a folder: a harness that runs the program thousands of times
// a second (a fuzz target) spends no system call on its files. They are regular files only.
struct InMemory {};
inline constexpr InMemory IN_MEMORY{};

// The simulated machine's current directory: a fresh temporary folder, removed at the end.
class SimFiles {
 public:
  SimFiles() : SimFiles(std::filesystem::path{}) {}
  // Or an existing folder, emptied first and kept at the end: a harness that powers up machine
  // after machine gives them all one folder rather than making one for each.
  explicit SimFiles(std::filesystem::path folder);
  // Or the back end's memory files, under a directory that names no folder of the system's.
  explicit SimFiles(InMemory);
  ~SimFiles();
  SimFiles(const SimFiles&) = delete;
  SimFiles& operator=(const SimFiles&) = delete;
  const std::filesystem::path& directory() const { return directory_; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;  // empty when missing
  bool exists(const std::string& name) const;
  void remove(const std::string& name) const;
  std::filesystem::path path(const std::string& name) const { return directory_ / name; }
  // A FIFO holding `content`, kept open at both ends by the test so that even an open that
  // waits for the other end returns at once: a program that takes it for a file gets no hang.
  void make_fifo(const std::string& name, const std::string& content = "");
  // A FIFO (as above, holding `content`), a link to a device, or a folder; none in memory.
  void make(NotAFile kind, const std::string& name, const std::string& content = "");
  std::filesystem::file_type type(const std::string& name) const;  // links not followed
  std::vector<std::string> names() const;                          // the folder's entries, sorted
  pc::MemoryFiles* memory() const { return memory_.get(); }  // nullptr: the files are in a folder

 private:
  std::filesystem::path directory_;
  std::unique_ptr<pc::MemoryFiles> memory_;
  bool owned_ = true;      // made here, and so removed here
  std::vector<int> held_;  // the FIFOs' descriptors
};

class SimPc : public pc::Backend {
 public:
  SimPc();
  explicit SimPc(std::filesystem::path folder);  // in `folder`, emptied (see SimFiles)
  explicit SimPc(InMemory);                      // its files in memory (see SimFiles)

  pc::MachineConfig config;
  SimFiles files;
  bool mouse = true;
  // How long showing a frame takes, as on a slow terminal.
  uint64_t present_cost_us = 0;
  // A run stops with Stalled once the virtual clock passes this.
  uint64_t time_limit_us = 4ull * 3600 * 1000000;

  // --- the key script ---
  template <typename... Keys>
  void type(Keys... keys) {
    (type_one(keys), ...);
  }
  void type_text(const std::string& text);
  void checkpoint(std::function<void()> check);  // runs when the program next waits for a key
  void click(uint8_t button = pc::MOUSE_LEFT, uint8_t row = 0, uint8_t column = 0);
  void press_break();  // Ctrl-Break, when the program next waits for a key
  void hang_up();      // the terminal goes away, when the program next waits for a key
  // The same at the back end's time `at_us`, whatever the program is doing then.
  void press_break_at(uint64_t at_us) { break_at_us_ = at_us; }
  void hang_up_at(uint64_t at_us) { hang_up_at_us_ = at_us; }
  size_t keys_left() const { return script_.size(); }

  // Faults armed as the machine powers up.
  void fail(pc::Fault kind, uint32_t nth, bool persist = false) {
    faults_.push_back({kind, nth, persist});
  }
  // The machine's faults as the last run left them, however it ended.
  const pc::Faults& faults_at_end() const { return faults_at_end_; }

  // --- COM ports: COM1 and COM2 are present unless removed ---
  SimLine& com(int number);  // 1-based
  void remove_com(int number);
  void add_com(int number);

  // --- running ---
  int run(const std::function<int()>& entry);
  uint64_t now() const { return now_us_; }
  // The program computes for `us` without waiting: the clock moves on.
  void spend(uint64_t us) { now_us_ += us; }

  // --- what the program did ---
  // The screen as 25 lines of UTF-8 text (the live screen while running, else the last shown).
  std::vector<std::string> screen() const;
  std::string screen_text() const;            // the 25 lines, each followed by '\n'
  bool shows(const std::string& text) const;  // somewhere on one line of the screen
  std::string row(int r) const;
  uint8_t attribute(int r, int c) const;
  uint8_t character(int r, int c) const;
  std::vector<uint8_t> screen_bytes() const;  // the 4000 bytes of cells
  int cursor_row() const;                     // 0-based
  int cursor_column() const;
  int bells = 0;
  std::vector<int> bell_keys;  // for each bell, how many keys of the script had been typed
  std::string console;         // what the program wrote to standard output
  std::string printer;
  int keys_typed = 0;
  // Every time the machine idled: the deadline it gave, whether it waited for a key, and when
  // the idle ended.
  struct Idle {
    uint64_t deadline_us;
    bool awaiting_key;
    uint64_t woke_us;
  };
  std::vector<Idle> idles;

  // pc::Backend
  uint64_t now_us() override { return now_us_; }
  void idle_until(uint64_t deadline_us, bool awaiting_key) override;
  bool next_keystroke(pc::Keystroke& key) override;
  bool next_mouse_release(pc::MouseRelease& release) override;
  bool mouse_present() override { return mouse; }
  bool take_break() override;
  bool hung_up() override { return hung_up_; }
  void present(const pc::Frame& frame) override;
  void bell() override;
  void console_text(std::span<const char> text) override {
    console.append(text.data(), text.size());
  }
  pc::SerialLine* serial_line(int com_index) override;
  void printer_write(std::span<const uint8_t> bytes) override {
    printer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void printer_flush() override {}
  pc::MemoryFiles* memory_files() override { return files.memory(); }

 private:
  struct Checkpoint {
    std::function<void()> check;
  };
  struct Click {
    pc::MouseRelease release;
  };
  struct Break {};
  struct HangUp {};
  using Item = std::variant<Key, Checkpoint, Click, Break, HangUp>;
  struct ArmedFault {
    pc::Fault kind;
    uint32_t nth;
    bool persist;
  };

  // The live screen's cells while the program runs, else the last frame shown.
  const uint8_t* cells() const;
  void power_on();  // what every constructor does after placing the files
  void type_one(const Key& key);
  void type_one(char c);
  uint64_t next_receive_us() const;
  void wait(uint64_t deadline_us, bool awaiting_key);
  std::string describe_stall(const char* why) const;

  std::deque<Item> script_;
  std::deque<pc::Keystroke> keys_;
  std::deque<pc::MouseRelease> clicks_;
  std::vector<ArmedFault> faults_;
  pc::Faults faults_at_end_;
  SimLine lines_[pc::COM_PORTS];
  bool present_[pc::COM_PORTS] = {true, true, false, false};
  uint64_t now_us_ = 0;
  bool break_ = false;
  bool hung_up_ = false;
  uint64_t break_at_us_ = pc::NEVER;
  uint64_t hang_up_at_us_ = pc::NEVER;
  std::vector<uint8_t> last_frame_;
  int last_cursor_row_ = 0;
  int last_cursor_column_ = 0;
};

}  // namespace sim
