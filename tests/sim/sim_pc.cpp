/*
 * Plays the hardware and disk under a program run by a test: scripted keys and clicks, serial
 * lines, files and a virtual clock. A test queues script items and timed serial bytes, then calls
 * run(), which hands this object to pc::run_program as the machine's host. When the program waits
 * for a key, wait() takes items from the script; otherwise it moves the clock to the next event.
 * The serial lines read that same clock through a pointer back to their SimPc. Screen queries show
 * the live frame while a machine runs and the last presented copy afterwards.
 */
#include "tests/sim/sim_pc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/cp437.h"
#include "platform/run.h"
#include "platform/scan_codes.h"
#include "platform/video.h"

namespace sim {

namespace {

// The main block's key of a character a test types; letters typed in either case are one key.
uint8_t scan_code_of(char c) {
  const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return pc::scan_of_character(lower);
}

// The character byte is 0, which is what sets these keys apart from keys that type something.
Key extended(uint8_t scan, uint8_t shift = 0) {
  return Key{{scan, 0, shift}};
}

Key extended(pc::NamedKey key) {
  return extended(pc::scans_of(key).plain);
}

}  // namespace

// Codes 1 to 26 become Ctrl chords, so '\r' (13) gives Ctrl+M with the scan code of 'm', not
// ENTER. Other characters carry no shift state, capitals included.
Key ch(char c) {
  const uint8_t ascii = static_cast<uint8_t>(c);
  if (ascii >= 1 && ascii <= 26) return ctrl(static_cast<char>('a' + ascii - 1));
  return Key{{scan_code_of(c), ascii, 0}};
}

// Takes letters only: the code is the letter's place in the alphabet, so 'd' or 'D' gives 4, as in
// CTRL_D.
Key ctrl(char letter) {
  const char lower =
      (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter - 'A' + 'a') : letter;
  return Key{{scan_code_of(lower), static_cast<uint8_t>(lower - 'a' + 1), pc::SHIFT_CTRL}};
}

Key with_shift(Key key, uint8_t shift) {
  key.stroke.shift = shift;
  return key;
}

const Key ENTER{{pc::SCAN_ENTER, 13, 0}};
const Key ESC{{pc::SCAN_ESC, 27, 0}};
const Key TAB{{pc::SCAN_TAB, 9, 0}};
// Unlike TAB and CTRL_TAB, this one carries character 0 instead of 9, so the program has to tell
// it by its scan code.
const Key SHIFT_TAB = extended(pc::SCAN_TAB, pc::SHIFT_LEFT);
const Key CTRL_TAB{{pc::SCAN_TAB, 9, pc::SHIFT_CTRL}};
const Key BACKSPACE{{pc::SCAN_BACKSPACE, 8, 0}};
const Key UP = extended(pc::NamedKey::UP);
const Key DOWN = extended(pc::NamedKey::DOWN);
const Key LEFT = extended(pc::NamedKey::LEFT);
const Key RIGHT = extended(pc::NamedKey::RIGHT);
const Key HOME = extended(pc::NamedKey::HOME);
const Key END = extended(pc::NamedKey::END);
const Key PGUP = extended(pc::NamedKey::PGUP);
const Key PGDN = extended(pc::NamedKey::PGDN);
// Ctrl with Home or End has a scan code of its own, so the shift flag added to the plain key would
// not be the same stroke.
const Key CTRL_HOME = extended(pc::scans_of(pc::NamedKey::HOME).ctrl, pc::SHIFT_CTRL);
const Key CTRL_END = extended(pc::scans_of(pc::NamedKey::END).ctrl, pc::SHIFT_CTRL);
const Key INSERT = extended(pc::NamedKey::INSERT);
const Key DELETE = extended(pc::NamedKey::DELETE);
const Key F1 = extended(pc::NamedKey::F1);
const Key F2 = extended(pc::NamedKey::F2);
const Key F3 = extended(pc::NamedKey::F3);
const Key F9 = extended(pc::NamedKey::F9);
const Key F10 = extended(pc::NamedKey::F10);
const Key CTRL_D{{pc::scan_of_character('d'), 4, pc::SHIFT_CTRL}};

// --- SimLine ---

void SimLine::receive_at(uint64_t at_us, const std::string& bytes, uint8_t errors) {
  // All the bytes of one call fall due at the same moment. receive() looks at the front of the
  // queue alone, so calls should go in time order: a byte queued later with an earlier time waits
  // behind those before it.
  for (char c : bytes) incoming_.push_back({at_us, static_cast<uint8_t>(c), errors});
  if (pc::machine_running()) pc::machine().lines_changed();  // the next boundary may take them
}

std::string SimLine::sent_text() const {
  std::string text;
  for (const Sent& s : sent_) text += static_cast<char>(s.byte);
  return text;
}

// Counts from the last byte of `first` to the first byte of `second` after it, or -1 when either
// was not sent. With "AT" then "OK" sent, it is the tick of 'O' less the tick of 'T'. Positions in
// the text serve as indexes into sent_ because each byte sent adds exactly one character.
int64_t SimLine::ticks_between(const std::string& first, const std::string& second) const {
  const std::string text = sent_text();
  const size_t a = text.find(first);
  if (a == std::string::npos) return -1;
  const size_t a_end = a + first.size() - 1;
  const size_t b = text.find(second, a_end + 1);
  if (b == std::string::npos) return -1;
  return static_cast<int64_t>(sent_[b].tick) - static_cast<int64_t>(sent_[a_end].tick);
}

// A test makes the line busy by setting free_from_us ahead of the clock; next_receive_us() counts
// that moment as an event, so a waiting program wakes when the line frees.
bool SimLine::ready_to_send() {
  return !pc_ || pc_->now() >= free_from_us;
}

void SimLine::transmit(uint8_t byte) {
  const uint32_t tick = pc::machine_running() ? pc::machine().tick_count() : 0;
  sent_.push_back({byte, pc_ ? pc_->now() : 0, tick});
}

// Gives at most one byte a call, and none before its time has come on the virtual clock.
bool SimLine::receive(uint8_t& byte, uint8_t& errors) {
  if (incoming_.empty() || !pc_ || incoming_.front().at_us > pc_->now()) return false;
  byte = incoming_.front().byte;
  errors = incoming_.front().errors;
  incoming_.pop_front();
  return true;
}

// --- SimFiles ---

SimFiles::SimFiles(std::filesystem::path folder) : directory_(std::move(folder)) {
  // A folder given by the caller is emptied at the start, so that earlier files cannot affect the
  // test, and is left in place at the end. It has to exist already.
  if (!directory_.empty()) {
    owned_ = false;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      std::filesystem::remove_all(entry.path());
    }
    return;
  }
  // mkdtemp replaces the X's in the string itself, so after the call `pattern` holds the name of
  // the folder made.
  std::string pattern = (std::filesystem::temp_directory_path() / "pagedial-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
  directory_ = pattern;
}

// The folder name here is only a prefix for the paths in memory. owned_ is false so that the
// destructor does not delete a real folder of that name.
SimFiles::SimFiles(InMemory)
    : directory_("/in-memory"), memory_(std::make_unique<pc::MemoryFiles>()), owned_(false) {}

SimFiles::~SimFiles() {
  for (const int fd : held_) ::close(fd);
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  if (owned_) std::filesystem::remove_all(directory_, ignored);
}

void SimFiles::write(const std::string& name, const std::string& content) const {
  if (memory_) return memory_->write(path(name), content);
  std::ofstream out(directory_ / name, std::ios::binary | std::ios::trunc);
  out << content;
}

// On disk, a file that is missing reads as an empty string; use exists() to tell the two apart.
std::string SimFiles::read(const std::string& name) const {
  if (memory_) return memory_->read(path(name));
  std::ifstream in(directory_ / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool SimFiles::exists(const std::string& name) const {
  if (memory_) return memory_->exists(path(name));
  return std::filesystem::exists(directory_ / name);
}

void SimFiles::remove(const std::string& name) const {
  if (memory_) return memory_->remove(path(name));
  std::error_code ignored;
  std::filesystem::remove(directory_ / name, ignored);
}

void SimFiles::make_fifo(const std::string& name, const std::string& content) {
  if (memory_) throw std::logic_error("memory files are regular files only");
  const std::string fifo = (directory_ / name).string();
  if (mkfifo(fifo.c_str(), 0644) != 0) throw std::runtime_error("cannot make a FIFO");
  // Opened for both reading and writing, the FIFO has both ends on Linux, so this open does not
  // wait for a partner. The descriptor stays in held_ until destruction, because the content would
  // be lost once the last one closed. O_NONBLOCK makes a write to a full FIFO return instead of
  // hanging the test.
  const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the FIFO");
  held_.push_back(fd);
  if (!content.empty() && ::write(fd, content.data(), content.size()) < 0) {
    throw std::runtime_error("cannot fill the FIFO");
  }
}

const char* describe(NotAFile kind) {
  switch (kind) {
    case NotAFile::FIFO:
      return "a FIFO";
    case NotAFile::DEVICE_LINK:
      return "a link to a device";
    case NotAFile::FOLDER:
      return "a folder";
  }
  return "?";
}

// `content` goes into a FIFO alone; the other kinds ignore it.
void SimFiles::make(NotAFile kind, const std::string& name, const std::string& content) {
  if (memory_) throw std::logic_error("memory files are regular files only");
  switch (kind) {
    case NotAFile::FIFO:
      make_fifo(name, content);
      break;
    case NotAFile::DEVICE_LINK:
      std::filesystem::create_symlink("/dev/zero", directory_ / name);
      break;
    case NotAFile::FOLDER:
      std::filesystem::create_directory(directory_ / name);
      break;
  }
}

std::filesystem::file_type SimFiles::type(const std::string& name) const {
  if (memory_) {
    return exists(name) ? std::filesystem::file_type::regular
                        : std::filesystem::file_type::not_found;
  }
  // symlink_status does not follow links, so a link to a device is reported as a link.
  return std::filesystem::symlink_status(directory_ / name).type();
}

std::vector<std::string> SimFiles::names() const {
  std::vector<std::string> found;
  if (memory_) {
    const std::string folder = directory_.string() + "/";
    for (const std::string& at : memory_->paths()) {
      if (at.compare(0, folder.size(), folder) == 0) found.push_back(at.substr(folder.size()));
    }
    return found;
  }
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    found.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order; sorting lets tests compare the whole list.
  std::sort(found.begin(), found.end());
  return found;
}

// --- SimPc ---

SimPc::SimPc() : SimPc(std::filesystem::path{}) {}

SimPc::SimPc(std::filesystem::path folder)
    : files(std::move(folder)), last_frame_(SCREEN_BYTES, 0) {
  power_on();
}

SimPc::SimPc(InMemory) : files(IN_MEMORY), last_frame_(SCREEN_BYTES, 0) {
  power_on();
}

// Both constructors end here. The lines need the back pointer for the time, and the screen starts
// as blanks with attribute 07, since each cell is a character byte followed by its attribute.
void SimPc::power_on() {
  config.current_directory = files.directory().string();
  for (auto& line : lines_) line.pc_ = this;
  for (int i = 0; i < SCREEN_BYTES; i += 2) {
    last_frame_[i] = ' ';
    last_frame_[i + 1] = 0x07;
  }
}

void SimPc::type_one(const Key& key) {
  script_.push_back(key);
}
void SimPc::type_one(char c) {
  script_.push_back(ch(c));
}

void SimPc::type_text(const std::string& text) {
  for (char c : text) script_.push_back(ch(c));
}

void SimPc::checkpoint(std::function<void()> check) {
  script_.push_back(Checkpoint{std::move(check)});
}

void SimPc::click(uint8_t button, uint8_t row, uint8_t column) {
  script_.push_back(Click{{button, row, column}});
}

void SimPc::press_break() {
  script_.push_back(Break{});
}
void SimPc::hang_up() {
  script_.push_back(HangUp{});
}

// Counts from 1, as COM ports are named: com(2) is lines_[1]. serial_line() takes the index from 0
// instead.
SimLine& SimPc::com(int number) {
  return lines_[number - 1];
}
void SimPc::remove_com(int number) {
  present_[number - 1] = false;
}
void SimPc::add_com(int number) {
  present_[number - 1] = true;
}

pc::SerialLine* SimPc::serial_line(int com_index) {
  if (com_index < 0 || com_index >= pc::COM_PORTS || !present_[com_index]) return nullptr;
  return &lines_[com_index];
}

int SimPc::run(const std::function<int()>& entry) {
  return pc::run_program(*this, config, [this, &entry] {
    // Faults are armed inside the run because the machine they belong to exists only while the
    // program runs.
    for (const ArmedFault& f : faults_) pc::machine().faults().arm(f.kind, f.nth, f.persist);
    // However the program ends, what its faults did is kept for the test.
    struct Keep {
      pc::Faults& kept;
      // A destructor does the copying so that it also happens when an exception unwinds out of
      // entry(), while the machine is still there.
      ~Keep() { kept = pc::machine().faults(); }
    } keep{faults_at_end_};
    return entry();
  });
}

// Looks for moments strictly after now. A byte already due but not yet taken must not count, or
// the clock would stay where it is and a wait would never reach its deadline.
uint64_t SimPc::next_receive_us() const {
  uint64_t next = pc::NEVER;
  for (int i = 0; i < pc::COM_PORTS; ++i) {
    if (!present_[i]) continue;
    for (const auto& in : lines_[i].incoming_) {
      if (in.at_us > now_us_ && in.at_us < next) next = in.at_us;
    }
    const uint64_t free_from = lines_[i].free_from_us;
    if (free_from > now_us_ && free_from < next) next = free_from;
  }
  return next;
}

void SimPc::idle_until(uint64_t deadline_us, bool awaiting_key) {
  // Recorded before the wait, so that a wait that ends in Stalled still leaves its entry; woke_us
  // then keeps the starting time.
  idles.push_back({deadline_us, awaiting_key, now_us_});
  wait(deadline_us, awaiting_key);
  idles.back().woke_us = now_us_;
}

void SimPc::wait(uint64_t deadline_us, bool awaiting_key) {
  if (awaiting_key) {
    // Script items are used up only when the program waits for a key, and a key, click, break or
    // hang-up ends the wait without moving the clock. The item leaves the queue before it is acted
    // on, so a checkpoint may add more to the script.
    while (!script_.empty()) {
      Item item = std::move(script_.front());
      script_.pop_front();
      if (auto* key = std::get_if<Key>(&item)) {
        keys_.push_back(key->stroke);
        ++keys_typed;
        return;
      }
      if (auto* check = std::get_if<Checkpoint>(&item)) {
        check->check();
        continue;  // a checkpoint may have changed the machine: let the program look again
      }
      if (auto* click = std::get_if<Click>(&item)) {
        clicks_.push_back(click->release);
        return;
      }
      if (std::holds_alternative<Break>(item)) {
        break_ = true;
        return;
      }
      if (std::holds_alternative<HangUp>(item)) {
        hung_up_ = true;
        return;
      }
    }
  }
  // The earliest event wins: with a deadline of 5000 and a byte due at 3000, the program wakes at
  // 3000. If nothing is due at all, the test fails with the screen's text instead of hanging.
  uint64_t target = std::min({deadline_us, next_receive_us(), break_at_us_, hang_up_at_us_});
  if (target == pc::NEVER) {
    throw Stalled(describe_stall(awaiting_key
                                     ? "the program waits for a key and none is left"
                                     : "the program waits for something that never comes"));
  }
  // A deadline already past leaves the clock alone, so time never runs backwards.
  if (target > now_us_) now_us_ = target;
  if (now_us_ >= break_at_us_) {
    break_ = true;
    // Cleared so that it fires once; left in the past, it would be the minimum for every later
    // wait and stop the clock.
    break_at_us_ = pc::NEVER;
  }
  if (now_us_ >= hang_up_at_us_) {
    hung_up_ = true;
    hang_up_at_us_ = pc::NEVER;
  }
  if (now_us_ > time_limit_us)
    throw Stalled(describe_stall("the virtual clock ran past its limit"));
}

std::string SimPc::describe_stall(const char* why) const {
  std::ostringstream text;
  text << why << " (after " << keys_typed << " keys, at " << now_us_ << " us); the screen:\n";
  text << screen_text();
  return text.str();
}

bool SimPc::next_keystroke(pc::Keystroke& key) {
  if (keys_.empty()) return false;
  key = keys_.front();
  keys_.pop_front();
  return true;
}

bool SimPc::next_mouse_release(pc::MouseRelease& release) {
  if (clicks_.empty()) return false;
  release = clicks_.front();
  clicks_.pop_front();
  return true;
}

// Reading the break also clears it, so one press is reported once.
bool SimPc::take_break() {
  const bool pressed = break_;
  break_ = false;
  return pressed;
}

void SimPc::present(const pc::Frame& frame) {
  // Showing a screen costs virtual time, and this may carry the clock past moments at which bytes
  // fall due.
  now_us_ += present_cost_us;
  std::memcpy(last_frame_.data(), frame.cells, SCREEN_BYTES);
  last_cursor_row_ = frame.cursor_row;
  last_cursor_column_ = frame.cursor_column;
}

void SimPc::bell() {
  ++bells;
  // Keeps the number of keys typed so far, so a test can tell which key a beep followed.
  bell_keys.push_back(keys_typed);
}

// During a run this is the machine's own frame, which may hold changes not yet presented. The
// pointer is for immediate use; screen_bytes() makes a copy that can be kept.
const uint8_t* SimPc::cells() const {
  return pc::machine_running() ? pc::machine().frame().cells : last_frame_.data();
}

std::vector<uint8_t> SimPc::screen_bytes() const {
  const uint8_t* c = cells();
  return std::vector<uint8_t>(c, c + SCREEN_BYTES);
}

std::string SimPc::row(int r) const {
  const uint8_t* c = cells();
  std::string line;
  for (int column = 0; column < SCREEN_COLUMNS; ++column) {
    // Cells take two bytes each: on an 80-column screen, row 1, column 2 is at (80 + 2) * 2 = 164.
    // A character may become several UTF-8 bytes, so a position in the returned string is not
    // always a column.
    append_utf8(line, cp437_to_unicode(c[(r * SCREEN_COLUMNS + column) * 2]));
  }
  return line;
}

std::vector<std::string> SimPc::screen() const {
  std::vector<std::string> lines;
  for (int r = 0; r < SCREEN_ROWS; ++r) lines.push_back(row(r));
  return lines;
}

std::string SimPc::screen_text() const {
  std::string text;
  for (const std::string& line : screen()) text += line + "\n";
  return text;
}

// Rows are joined with line breaks, so text that wraps from one row to the next is not found
// unless the break is part of it.
bool SimPc::shows(const std::string& text) const {
  return screen_text().find(text) != std::string::npos;
}

uint8_t SimPc::character(int r, int c) const {
  return cells()[(r * SCREEN_COLUMNS + c) * 2];
}
uint8_t SimPc::attribute(int r, int c) const {
  return cells()[(r * SCREEN_COLUMNS + c) * 2 + 1];
}

int SimPc::cursor_row() const {
  return pc::machine_running() ? pc::machine().frame().cursor_row : last_cursor_row_;
}

int SimPc::cursor_column() const {
  return pc::machine_running() ? pc::machine().frame().cursor_column : last_cursor_column_;
}

}  // namespace sim
