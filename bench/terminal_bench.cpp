// The program in a real terminal, measured from outside as a person uses it: each program runs on
// a pty of 80 x 25 and libvterm shows what it drew. pagedial and its peers (vim -u NONE, vim -u
// DEFAULTS and nano, those installed) do the same work in the same run, and every figure is
// printed beside theirs: the first screen on each terminal type, a typed character, Down and Up
// between two entries, help opened and closed, start-up to the first full screen, CPU and
// wake-ups while waiting for a key, key-to-screen latency; and pagedial's wake-ups in a call's
// wait with the built-in modem. PgDn is left out: the phone list holds the cursor to its first
// two records, so there PgDn moves one entry and beeps, where an editor pages a whole screen.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/pty_session.h"
#include "host/terminal/terminal_capabilities.h"

namespace {

constexpr double IDLE_CPU_GOAL_PERCENT = 1.0;
constexpr double KEY_LATENCY_GOAL_MS = 10.0;
constexpr double TYPED_GOAL = 13;
constexpr double DOWN_UP_GOAL = 8;
constexpr double HELP_GOAL = 1500;
constexpr double FIRST_SCREEN_GOAL = 2000;        // xterm-256color
constexpr double OTHER_FIRST_SCREEN_GOAL = 2500;  // the other terminal types
constexpr double CALL_WAKE_GOAL_PER_S = 0.25;
// Fourteen distinct characters: the Name field is fifteen wide.
constexpr const char* TYPED = "abcdefghijklmn";
constexpr int MOVES = 10;
constexpr int LINES = 60;  // of the editors' text whose first line takes the typing
const char* const TERMINALS[] = {"xterm-256color", "screen-256color", "linux", "vt100"};
const char* const TWELVE_NAMES[] = {"ADA KING", "BEN LOW",   "CARL MOSS", "DINA NASH",
                                    "EVE OAKS", "FRED PAGE", "GINA QUAY", "HUGO ROSS",
                                    "IDA SEAL", "JAN TODD",  "KAI UPTON", "LEA VANE"};

const char* const F1 = "\x1bOP";
const char* const F9 = "\x1b[20~";

using bench::PtySession;

struct Figure {
  double bytes = -1;  // per key; -1 when not measured
  double cells = 0;   // cells changed per key
};

size_t cells_changed(const std::vector<std::string>& before,
                     const std::vector<std::string>& after) {
  size_t changed = 0;
  for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
  return changed;
}

// Sends each key in turn and takes what the program writes until it is quiet; `latencies` gets
// the time from each key to the last byte of its answer.
Figure measure(PtySession& s, const std::vector<std::string>& keys,
               std::vector<double>* latencies = nullptr) {
  Figure figure{0, 0};
  for (const std::string& key : keys) {
    const auto before = s.snapshot();
    const double sent = bench::now_ms();
    s.type(key);
    figure.bytes += static_cast<double>(s.settle(100));
    if (latencies) latencies->push_back(s.last_output_ms() - sent);
    figure.cells += static_cast<double>(cells_changed(before, s.snapshot()));
  }
  figure.bytes /= static_cast<double>(keys.size());
  figure.cells /= static_cast<double>(keys.size());
  return figure;
}

// Each key of the pair in turn, `times` times: the first's and the second's figures.
std::pair<Figure, Figure> measure_pair(PtySession& s, const std::string& first,
                                       const std::string& second, int times) {
  Figure a{0, 0};
  Figure b{0, 0};
  for (int i = 0; i < times; ++i) {
    const Figure one = measure(s, {first});
    const Figure two = measure(s, {second});
    a.bytes += one.bytes / times;
    a.cells += one.cells / times;
    b.bytes += two.bytes / times;
    b.cells += two.cells / times;
  }
  return {a, b};
}

std::vector<std::string> each_character(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) keys.emplace_back(1, c);
  return keys;
}

struct Run {
  std::vector<double> first_screen;         // bytes, on each of TERMINALS
  std::vector<double> first_screen_glyphs;  // of them, the bytes of glyphs outside ASCII
  std::vector<double> first_screen_c;       // bytes, on each of TERMINALS, in the C locale
  double first_screen_tmux = -1;            // on screen-256color, TMUX set
  std::vector<Figure> down, up;             // on each of TERMINALS
  double startup_ms = -1;                   // to the first full screen, on xterm-256color
  double idle_cpu_percent = -1;
  double idle_wakes = -1;  // a second, waiting for a key
  Figure typed, help_open, help_close;
  Figure deleted;  // the first two of twelve entries deleted, every key of it together
  std::vector<double> latencies;
  bool ok = true;
};

// How a program is started on a file and driven: what shows once its first screen is up, and
// the keys for typing, for help and for leaving.
struct Program {
  std::string name;
  std::vector<std::string> command;  // the file's name follows
  std::string shown;                 // text on its first screen of two entries once it is up
  std::string shown_empty;           // and on the empty list's
  std::string insert, end_insert;    // keys around typing
  std::string help_close;            // the keys that close help
  std::string quit;
  std::vector<std::string> delete_two;  // the keys that delete the first two entries
};

struct Texts {
  std::string two_entries;  // the list of two contacts, or its text for an editor
  std::string empty;        // an empty list, or a text whose first line is empty
  std::string twelve;       // twelve entries, of which the first two are deleted
};

// The first screen: what the program wrote from its start until it was quiet with `shown` up.
bool first_screen(PtySession& s, const std::string& shown, double& bytes, double& ms,
                  double* glyph_bytes = nullptr) {
  if (!s.wait_for(shown)) return false;
  s.settle(300);
  bytes = static_cast<double>(s.bytes_read());
  if (glyph_bytes) *glyph_bytes = static_cast<double>(s.glyph_bytes_read());
  ms = s.last_output_ms() - s.started_ms();
  return true;
}

void fail_screen(const std::string& what, const PtySession& s) {
  std::fprintf(stderr, "%s never showed its screen; the screen:\n", what.c_str());
  for (int r = 0; r < PtySession::ROWS; ++r) std::fprintf(stderr, "%s\n", s.row_text(r).c_str());
}

Run run_program(const Program& p, const Texts& files, const std::filesystem::path& folder) {
  Run run;
  const auto start = [&](const std::string& file, const char* type, const char* locale = "C.UTF-8",
                         bool in_tmux = false) {
    std::vector<std::string> command = p.command;
    command.push_back(file);
    std::vector<std::pair<std::string, std::string>> environment{{"TERM", type}, {"LANG", locale}};
    if (in_tmux) environment.emplace_back("TMUX", "/tmp/tmux-0/default,1,0");
    return std::make_unique<PtySession>(command, folder, environment);
  };
  // screen-256color as tmux gives it, which erases in the background whatever the entry says.
  {
    auto s = start(files.two_entries, "screen-256color", "C.UTF-8", true);
    double ms = -1;
    if (!first_screen(*s, p.shown, run.first_screen_tmux, ms)) {
      fail_screen(p.name + " on screen-256color inside tmux", *s);
      run.ok = false;
    }
    s->type(p.quit);
    s->wait_exit();
  }
  // The first screen outside UTF-8 too, where frames are drawn in the terminal's line drawing.
  for (const char* type : TERMINALS) {
    auto s = start(files.two_entries, type, "C");
    double bytes = -1;
    double ms = -1;
    if (!first_screen(*s, p.shown, bytes, ms)) {
      fail_screen(p.name + " on " + type + " in the C locale", *s);
      run.ok = false;
    }
    run.first_screen_c.push_back(bytes);
    s->type(p.quit);
    s->wait_exit();
  }
  for (const char* type : TERMINALS) {
    auto s = start(files.two_entries, type);
    double bytes = -1;
    double glyphs = -1;
    double ms = -1;
    const bool shown = first_screen(*s, p.shown, bytes, ms, &glyphs);
    if (!shown) {
      fail_screen(p.name + " on " + type, *s);
      run.ok = false;
    }
    run.first_screen.push_back(bytes);
    run.first_screen_glyphs.push_back(glyphs);
    const bool first_type = run.first_screen.size() == 1;
    if (first_type) {
      run.startup_ms = ms;
      const double cpu_before = s->cpu_seconds();
      const long switches_before = s->voluntary_switches();
      const double wall_before = bench::now_ms();
      s->pump(3000);
      const double seconds = (bench::now_ms() - wall_before) / 1000.0;
      run.idle_cpu_percent = 100.0 * (s->cpu_seconds() - cpu_before) / seconds;
      run.idle_wakes = static_cast<double>(s->voluntary_switches() - switches_before) / seconds;
    }
    // The keys as this terminal sends them in the mode the program has set.
    const auto [down, up] =
        shown ? measure_pair(*s, s->key_bytes(VTERM_KEY_DOWN), s->key_bytes(VTERM_KEY_UP), MOVES)
              : std::pair<Figure, Figure>{};
    run.down.push_back(down);
    run.up.push_back(up);
    if (first_type) {
      std::tie(run.help_open, run.help_close) = measure_pair(*s, F1, p.help_close, MOVES / 2);
    }
    s->type(p.quit);
    s->wait_exit();
  }
  {
    auto s = start(files.empty, TERMINALS[0]);
    double bytes = -1;
    double ms = -1;
    if (first_screen(*s, p.shown_empty, bytes, ms)) {
      if (!p.insert.empty()) {
        s->type(p.insert);
        s->settle();
      }
      run.typed = measure(*s, each_character(TYPED), &run.latencies);
      if (!p.end_insert.empty()) {
        s->type(p.end_insert);
        s->settle();
      }
    } else {
      fail_screen(p.name + " on the empty list", *s);
      run.ok = false;
    }
    s->type(p.quit);
    s->wait_exit();
  }
  {
    auto s = start(files.twelve, TERMINALS[0]);
    double bytes = -1;
    double ms = -1;
    if (first_screen(*s, TWELVE_NAMES[0], bytes, ms)) {
      const auto before = s->snapshot();
      run.deleted.bytes = 0;
      for (const std::string& key : p.delete_two) {
        s->type(key);
        run.deleted.bytes += static_cast<double>(s->settle(100));
      }
      run.deleted.cells = static_cast<double>(cells_changed(before, s->snapshot()));
      if (s->shows(TWELVE_NAMES[0]) || s->shows(TWELVE_NAMES[1]) || !s->shows(TWELVE_NAMES[2])) {
        fail_screen(p.name + " deleting two entries", *s);
        run.deleted.bytes = -1;
        run.ok = false;
      }
    } else {
      fail_screen(p.name + " on twelve entries", *s);
      run.ok = false;
    }
    s->type(p.quit);
    s->wait_exit();
  }
  return run;
}

std::string record(const char* name, const char* number, const char* wait, const char* digits) {
  char line[70];
  std::snprintf(line, sizeof line, "%-15s%-35s%-2s%-15s\r\n", name, number, wait, digits);
  return line;
}

// Wake-ups a second in the wait of a call through the built-in modem: F9 and Enter on a contact
// whose wait is ten seconds, counted from two seconds after the dialing window shows (the dial
// command has been sent) for the next six.
double call_wait_wakes(const std::string& binary, const std::filesystem::path& folder) {
  const std::filesystem::path call = folder / "call";
  std::filesystem::create_directories(call);
  std::ofstream(call / "PHONE.DAT") << record("JOHN", "5551234", "5", "123");
  std::ofstream(call / "modem.dat") << "1\r\n";
  PtySession s({binary, "--com1=modem", "--com2=none", "--printer=none"}, call);
  double wakes = -1;
  if (s.wait_for("JOHN")) {
    s.settle(300);
    s.type(F9);
    if (s.wait_for("Number to send")) {
      s.settle(100);
      s.type("\r");
      if (s.wait_for("Dialing")) {
        s.pump(2000);
        const long before = s.voluntary_switches();
        const double from = bench::now_ms();
        s.pump(6000);
        const bool still = s.shows("Dialing");
        wakes = static_cast<double>(s.voluntary_switches() - before) /
                ((bench::now_ms() - from) / 1000.0);
        if (!still) wakes = -1;
      }
    }
  }
  if (wakes < 0) fail_screen("the call", s);
  return wakes;  // the session's end stops the program, call and all
}

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// --- the table ---

struct Column {
  std::string name;
  std::optional<Run> run;
};

void print_value(double value, const char* format) {
  if (value < 0) {
    std::printf(" %16s", "-");
  } else {
    std::printf(format, value);
  }
}

void print_goal(double ours, double goal, bool at_most = true) {
  if (goal < 0) {
    std::printf("\n");
    return;
  }
  const bool met = ours >= 0 && (at_most ? ours <= goal : ours < goal);
  std::printf("   goal %s %g: %s\n", at_most ? "at most" : "under", goal, met ? "met" : "NOT MET");
}

void byte_row(const char* what, const std::vector<Column>& columns,
              const std::function<Figure(const Run&)>& field, double goal) {
  std::printf("%-30s", what);
  for (const Column& c : columns) {
    const double bytes = c.run ? field(*c.run).bytes : -1;
    if (bytes < 0) {
      std::printf(" %16s", "-");
    } else {
      std::printf(" %7.1f B (%4.0f)", bytes, field(*c.run).cells);
    }
  }
  print_goal(columns[0].run ? field(*columns[0].run).bytes : -1, goal);
}

void value_row(const char* what, const std::vector<Column>& columns,
               const std::function<double(const Run&)>& value, const char* format, double goal,
               bool at_most = true) {
  std::printf("%-30s", what);
  for (const Column& c : columns) print_value(c.run ? value(*c.run) : -1, format);
  print_goal(columns[0].run ? value(*columns[0].run) : -1, goal, at_most);
}

// Why a goal is out of reach where it is: the terminal's own entry, and what the run counted.
void explain_floors(const std::vector<Column>& columns) {
  if (!columns[0].run) return;
  const Run& ours = *columns[0].run;
  for (size_t t = 0;
       t < std::size(TERMINALS) && t < ours.first_screen.size() && t < ours.first_screen_c.size();
       ++t) {
    const double goal = t == 0 ? FIRST_SCREEN_GOAL : OTHER_FIRST_SCREEN_GOAL;
    host::TerminalCapabilities terminal;
    std::string error;
    if (ours.first_screen[t] <= goal ||
        !host::load_terminal_capabilities(TERMINALS[t], STDOUT_FILENO, terminal, error)) {
      continue;
    }
    std::printf(
        "First screen on %s: %.0f B of it are glyphs beyond ASCII (shades and frame lines, "
        "three bytes each in UTF-8)%s%s. With LANG=C, in the terminal's line drawing, it is "
        "%.0f B: goal %s.\n",
        TERMINALS[t], ours.first_screen_glyphs[t],
        terminal.ecma_repeat
            ? ""
            : "; this terminal's entry repeats nothing, and the VT100 line-drawing "
              "set has no light shade nor double line, so each is written whole",
        terminal.erase_colour || terminal.colours == 0
            ? ""
            : "; it erases in its own background only, so every blank of the PC's black is "
              "written as a space",
        ours.first_screen_c[t],
        ours.first_screen_c[t] >= 0 && ours.first_screen_c[t] <= goal ? "met" : "NOT MET");
  }
  bool over = false;
  for (size_t t = 0; t < ours.down.size(); ++t) {
    over = over || ours.down[t].bytes > DOWN_UP_GOAL || ours.up[t].bytes > DOWN_UP_GOAL;
  }
  host::TerminalCapabilities terminal;
  std::string error;
  if (!over || !host::load_terminal_capabilities(TERMINALS[0], STDOUT_FILENO, terminal, error)) {
    return;
  }
  std::string saving;
  for (const char* type : TERMINALS) {
    host::TerminalCapabilities other;
    if (host::load_terminal_capabilities(type, STDOUT_FILENO, other, error) &&
        !other.save_cursor.empty()) {
      saving += std::string(saving.empty() ? "" : ", ") + type;
    }
  }
  std::printf(
      "Down and Up change the record number in the status row as well (row 25, column 71): the "
      "cursor's address there alone is %zu B on %s and the digit one more, so no move that "
      "changes it is %g B or less. Where the terminal saves the cursor and its alternate screen "
      "does not save it in the same place (%s), the cursor is saved at the number, which later "
      "moves reach in 2 B.\n",
      terminal.address[24 * host::TerminalCapabilities::COLUMNS + 70].size(), TERMINALS[0],
      DOWN_UP_GOAL, saving.empty() ? "none here" : saving.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = bench::pagedial_binary(argc, argv);
  if (binary.empty()) return 1;
  const std::filesystem::path folder = bench::fresh_folder("pagedial-bench");

  // The same entries for every program: a phone list for pagedial, its lines for the editors.
  const std::string john = record("JOHN SMITH", "5551234", "5", "123");
  const std::string mary = record("MARY JONES", "5559876", "", "456");
  std::string long_text;
  for (int i = 0; i < LINES; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "CONTACT %02d", i);
    const std::string line = record(name, "5550000", "2", "123");
    long_text += line.substr(0, line.size() - 2) + "\n";
  }
  write(folder / "TWO.DAT", john + mary);
  write(folder / "EMPTY.DAT", "");
  write(folder / "two.txt", john.substr(0, 67) + "\n" + mary.substr(0, 67) + "\n");
  write(folder / "empty.txt", "\n" + long_text);
  std::string twelve;
  for (size_t i = 0; i < std::size(TWELVE_NAMES); ++i) {
    twelve += record(TWELVE_NAMES[i], ("555" + std::to_string(1000 + i * 37)).c_str(),
                     std::to_string(i % 9 + 1).c_str(), std::to_string(100 + i * 11).c_str());
  }
  write(folder / "TWELVE.DAT", twelve);
  std::string twelve_text;
  for (size_t at = 0; at < twelve.size(); at += 69) twelve_text += twelve.substr(at, 67) + "\n";
  write(folder / "twelve.txt", twelve_text);

  // pagedial edits PHONE.DAT in its folder: each list is copied there before each start.
  const std::string list_runner = (folder / "run-pagedial.sh").string();
  write(list_runner, "#!/bin/sh\ncp \"$1\" PHONE.DAT\nexec \"" + binary +
                         "\" --com1=modem --com2=none --printer=none\n");
  std::filesystem::permissions(list_runner, std::filesystem::perms::owner_all);

  std::vector<Column> columns;
  const Program pagedial{
      "pagedial", {"/bin/sh", list_runner}, "Number to Dial", "Number to Dial", "", "", " ",
      "\x1b",     {"\x04", "2", "\r"}};
  columns.push_back(
      {"pagedial", run_program(pagedial, {"TWO.DAT", "EMPTY.DAT", "TWELVE.DAT"}, folder)});
  const std::string vim = bench::find_program("vim");
  const std::string nano = bench::find_program("nano");
  const Texts texts{"two.txt", "empty.txt", "twelve.txt"};
  for (const char* init : {"NONE", "DEFAULTS"}) {
    if (vim.empty()) break;
    const Program p{std::string("vim -u ") + init,
                    {vim, "-u", init, "-i", "NONE", "-n"},
                    "SMITH",
                    "CONTACT 00",
                    "i",
                    "\x1b",
                    ":q\r",
                    ":q!\r",
                    {"2", "d", "d"}};
    columns.push_back({p.name, run_program(p, texts, folder)});
  }
  if (!nano.empty()) {
    const Program p{"nano",  {nano, "--ignorercfiles"}, "SMITH", "CONTACT 00", "", "", "\x18",
                    "\x18n", {"\x0b", "\x0b"}};
    columns.push_back({p.name, run_program(p, texts, folder)});
  }
  if (vim.empty() || nano.empty()) {
    std::printf("%s not installed (make bench installs them): no figures of theirs\n",
                vim.empty() && nano.empty() ? "vim and nano are"
                : vim.empty()               ? "vim is"
                                            : "nano is");
  }
  const double call_wakes = call_wait_wakes(binary, folder);

  std::printf("\n%-30s", "80 x 25, bytes (cells changed)");
  for (const Column& c : columns) std::printf(" %16s", c.name.c_str());
  std::printf("\n");
  const auto at = [](const std::vector<double>& values, size_t t) {
    return t < values.size() ? values[t] : -1;
  };
  for (size_t t = 0; t < std::size(TERMINALS); ++t) {
    const std::string what = std::string("first screen, ") + TERMINALS[t];
    value_row(
        what.c_str(), columns, [&, t](const Run& r) { return at(r.first_screen, t); }, " %14.0f B",
        t == 0 ? FIRST_SCREEN_GOAL : OTHER_FIRST_SCREEN_GOAL);
    value_row(
        "  of it, glyphs beyond ASCII", columns,
        [&, t](const Run& r) { return at(r.first_screen_glyphs, t); }, " %14.0f B", -1);
    value_row(
        "  the same with LANG=C", columns, [&, t](const Run& r) { return at(r.first_screen_c, t); },
        " %14.0f B", -1);
    if (std::string(TERMINALS[t]) == "screen-256color") {
      value_row(
          "  the same inside tmux", columns, [](const Run& r) { return r.first_screen_tmux; },
          " %14.0f B", OTHER_FIRST_SCREEN_GOAL);
    }
  }
  byte_row(
      "a typed character", columns, [](const Run& r) { return r.typed; }, TYPED_GOAL);
  for (size_t t = 0; t < std::size(TERMINALS); ++t) {
    const auto figure = [t](const std::vector<Figure>& figures) {
      return t < figures.size() ? figures[t] : Figure{};
    };
    const std::string down = std::string("Down, ") + TERMINALS[t];
    const std::string up = std::string("Up, ") + TERMINALS[t];
    byte_row(
        down.c_str(), columns, [&](const Run& r) { return figure(r.down); }, DOWN_UP_GOAL);
    byte_row(
        up.c_str(), columns, [&](const Run& r) { return figure(r.up); }, DOWN_UP_GOAL);
  }
  byte_row(
      "two of twelve entries deleted", columns, [](const Run& r) { return r.deleted; }, -1);
  byte_row(
      "F1, help open", columns, [](const Run& r) { return r.help_open; }, HELP_GOAL);
  byte_row(
      "help closed", columns, [](const Run& r) { return r.help_close; }, HELP_GOAL);
  value_row(
      "start-up to the first screen", columns, [](const Run& r) { return r.startup_ms; },
      " %13.1f ms", -1);
  value_row(
      "CPU waiting for a key", columns, [](const Run& r) { return r.idle_cpu_percent; },
      " %14.2f %%", IDLE_CPU_GOAL_PERCENT, false);
  value_row(
      "wake-ups waiting for a key", columns, [](const Run& r) { return r.idle_wakes; },
      " %12.2f a s", -1);
  value_row(
      "key to screen (median)", columns,
      [](const Run& r) { return r.latencies.empty() ? -1 : bench::median(r.latencies); },
      " %13.2f ms", KEY_LATENCY_GOAL_MS, false);
  std::printf("%-30s %12.2f a s", "wake-ups in a call's wait", call_wakes);
  for (size_t i = 1; i < columns.size(); ++i) std::printf(" %16s", "(no calls)");
  print_goal(call_wakes, CALL_WAKE_GOAL_PER_S);
  std::printf(
      "\npagedial's start-up includes the banner's own wait of 18 ticks (989 ms). The editors open "
      "the same entries as text lines; their help is closed by :q or ^X. A call's wait: a contact "
      "waiting 10 s, counted over 6 s from 2 s after the dialing window shows. In the C locale "
      "pagedial draws frames and shades in the terminal's own line-drawing set, a byte each "
      "(double "
      "lines single, shades its checkerboard). PgDn is not "
      "compared: "
      "the phone list keeps the cursor on its first two records, so PgDn there moves one entry "
      "and beeps.\n");
  explain_floors(columns);
  bool ok = call_wakes >= 0;
  for (const Column& c : columns) ok = ok && c.run && c.run->ok;
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
