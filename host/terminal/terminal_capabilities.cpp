#include "host/terminal/terminal_capabilities.h"

#include <curses.h>
#include <term.h>
// term.h names every capability as a macro; these would rename the record's fields.
#undef bell
#undef carriage_return
#undef column_address
#undef columns
#undef cursor_invisible
#undef cursor_normal
#undef lines
#undef restore_cursor
#undef save_cursor
#undef scroll_forward

#include <cstdlib>
#include <cstring>

// ncursesw keeps a little of what setupterm allocates for the life of the process; the sanitizer
// build's leak checker is told so, in every program that reads terminfo through this file.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libncursesw.so\nleak:libtinfo.so\nleak:tsearch\n";
}

namespace host {

namespace {

std::string* collected = nullptr;  // where tputs puts its bytes
bool advisory_padding = false;     // the entry's delays, but for mandatory ones, are not sent

int collect(int byte) {
  collected->push_back(static_cast<char>(byte));
  return byte;
}

// `text` without its delays ($<5>, $<2*>), but for mandatory ones ($<5/>).
std::string without_advisory_delays(const char* text) {
  std::string kept;
  for (const char* p = text; *p != '\0'; ++p) {
    const char* end = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
    if (end && std::memchr(p, '/', static_cast<size_t>(end - p)) == nullptr) {
      p = end;
      continue;
    }
    kept += *p;
  }
  return kept;
}

// The bytes a terminfo string sends, its padding applied as tputs applies it; where the terminal
// takes XON/XOFF, which paces it as padding would, only mandatory padding is sent.
std::string sent(const char* text) {
  if (text == nullptr) return {};
  const std::string padded = advisory_padding ? without_advisory_delays(text) : text;
  std::string out;
  collected = &out;
  tputs(padded.c_str(), 1, collect);
  collected = nullptr;
  return out;
}

const char* raw_string(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1) || *value == '\0') {
    return nullptr;
  }
  return value;
}

std::string string_of(const char* name) {
  return sent(raw_string(name));
}

std::string with_one(const char* name, int parameter) {
  const char* text = raw_string(name);
  return text ? sent(tiparm(text, parameter)) : std::string();
}

bool flag(const char* name) {
  return tigetflag(name) > 0;
}

// The parameters of a rendition string of the form ESC [ params m, or empty.
std::string ecma_params(const std::string& text) {
  if (text.size() < 4 || text.compare(0, 2, "\033[") != 0 || text.back() != 'm') return {};
  const std::string params = text.substr(2, text.size() - 3);
  for (char c : params) {
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return {};
  }
  return params;
}

void read_cursor(TerminalCapabilities& t) {
  const char* cup = raw_string("cup");
  for (int r = 0; r < TerminalCapabilities::ROWS; ++r) {
    for (int c = 0; c < TerminalCapabilities::COLUMNS; ++c) {
      t.address[r * TerminalCapabilities::COLUMNS + c] = sent(tiparm(cup, r, c));
    }
  }
  t.home = string_of("home");
  if (t.home.empty()) t.home = t.address[0];
  t.carriage_return = string_of("cr");
  if (t.carriage_return.empty()) t.carriage_return = "\r";
  t.up = string_of("cuu1");
  t.down = string_of("cud1");
  t.left = string_of("cub1");
  t.right = string_of("cuf1");
  for (int n = 1; n <= TerminalCapabilities::MOST_STEPS; ++n) {
    t.up_by[n] = with_one("cuu", n);
    t.down_by[n] = with_one("cud", n);
    t.left_by[n] = with_one("cub", n);
    t.right_by[n] = with_one("cuf", n);
  }
  for (int c = 0; c < TerminalCapabilities::COLUMNS; ++c) t.column_address[c] = with_one("hpa", c);
  t.save_cursor = string_of("sc");
  t.restore_cursor = string_of("rc");
  t.reverse_index = string_of("ri");
  t.scroll_forward = string_of("ind");
  if (const char* csr = raw_string("csr")) {
    for (int top = 0; top < TerminalCapabilities::ROWS; ++top) {
      for (int bottom = top + 1; bottom < TerminalCapabilities::ROWS; ++bottom) {
        t.scroll_region[top * TerminalCapabilities::ROWS + bottom] = sent(tiparm(csr, top, bottom));
      }
    }
  }
  t.cursor_invisible = string_of("civis");
  t.cursor_normal = string_of("cnorm");
  t.auto_margins = flag("am");
  t.late_wrap = flag("xenl");
  t.margins_off = string_of("rmam");
  t.margins_on = string_of("smam");
}

void read_rendition(TerminalCapabilities& t) {
  t.attributes_off = string_of("sgr0");
  t.bold = string_of("bold");
  t.underline = string_of("smul");
  t.blink = string_of("blink");
  t.reverse = string_of("rev");
  const int colours = tigetnum("colors");
  t.colours = colours >= 8 && raw_string("setaf") && raw_string("setab") ? colours : 0;
  const int kept = t.colours < 16 ? t.colours : 16;
  for (int n = 0; n < kept; ++n) {
    t.foreground[n] = with_one("setaf", n);
    t.background[n] = with_one("setab", n);
  }
  // One combined sequence needs every piece in the same form.
  t.ecma_bold = ecma_params(t.bold);
  t.ecma_underline = ecma_params(t.underline);
  t.ecma_blink = ecma_params(t.blink);
  t.ecma_reverse = ecma_params(t.reverse);
  bool ecma = !t.ecma_bold.empty() && !t.ecma_reverse.empty() &&
              (t.underline.empty() || !t.ecma_underline.empty()) &&
              (t.blink.empty() || !t.ecma_blink.empty());
  for (int n = 0; n < kept; ++n) {
    t.ecma_foreground[n] = ecma_params(t.foreground[n]);
    t.ecma_background[n] = ecma_params(t.background[n]);
    ecma = ecma && !t.ecma_foreground[n].empty() && !t.ecma_background[n].empty();
  }
  t.ecma_rendition = ecma;
}

void read_line_drawing(TerminalCapabilities& t) {
  t.line_drawing = {};
  const char* pairs = raw_string("acsc");
  t.line_drawing_on = string_of("smacs");
  t.line_drawing_off = string_of("rmacs");
  t.line_drawing_enable = string_of("enacs");
  if (pairs == nullptr || t.line_drawing_on.empty() || t.line_drawing_off.empty()) return;
  for (size_t i = 0; pairs[i] != '\0' && pairs[i + 1] != '\0'; i += 2) {
    const auto letter = static_cast<unsigned char>(pairs[i]);
    if (letter < 128) t.line_drawing[letter] = pairs[i + 1];
  }
}

void read_keys(TerminalCapabilities& t) {
  t.keys.keys.clear();
  for (const auto& [name, key] : terminfo_key_names()) {
    const std::string sequence = string_of(name);
    if (sequence.size() >= 2 && sequence[0] == '\033') t.keys.keys.push_back({sequence, key});
  }
}

}  // namespace

bool load_terminal_capabilities(const char* type, int fd, TerminalCapabilities& capabilities,
                                std::string& error) {
  const char* name = type ? type : std::getenv("TERM");
  const std::string shown = name ? name : "";
  const std::string needs = "; pagedial needs a terminal that can place the cursor, such as xterm";
  int status = 0;
  if (name == nullptr || *name == '\0') {
    error = "TERM is not set" + needs;
    return false;
  }
  // setupterm itself turns down a hard-copy entry (status 1) and a generic one (status 0, as for
  // an unknown name).
  if (setupterm(name, fd, &status) != OK) {
    error = "the terminal type \"" + shown + "\" " +
            (status == 1   ? "is a hard-copy terminal"
             : status == 0 ? "is unknown here, or too generic to show a screen"
                           : "has no terminfo database to be looked up in") +
            needs;
    return false;
  }
  TERMINAL* const loaded = cur_term;
  TerminalCapabilities& t = capabilities;
  t = TerminalCapabilities{};
  t.type = shown;
  if (flag("hc") || flag("gn") || raw_string("cup") == nullptr) {
    error = "the terminal type \"" + shown + "\" cannot place the cursor" + needs;
    del_curterm(loaded);
    return false;
  }
  advisory_padding = flag("xon");
  const int lines = tigetnum("lines");
  const int columns = tigetnum("cols");
  if (lines > 0) t.lines = lines;
  if (columns > 0) t.columns = columns;
  read_cursor(t);
  t.clear = string_of("clear");
  if (t.clear.empty()) t.clear = t.home + string_of("ed");
  t.clear_to_end = string_of("el");
  t.erase_colour = flag("bce");
  const char* rep = raw_string("rep");
  t.ecma_repeat = rep && sent(tiparm(rep, 'x', 5)) == "x\033[4b";
  // tmux and screen repeat after ASCII only, whatever TERM they are given; they say they are
  // there in the environment.
  t.repeats_any_glyph = t.ecma_repeat && !std::getenv("TMUX") && !std::getenv("STY");
  t.ecma_erase_characters = with_one("ech", 5) == "\033[5X";
  // tmux erases in the current background and erases characters whatever the entry of its TERM
  // (screen or tmux, neither with bce or ech) says; GNU screen, also there where STY is set, does
  // neither.
  if (std::getenv("TMUX") && !std::getenv("STY")) {
    t.erase_colour = true;
    t.ecma_erase_characters = true;
  }
  read_rendition(t);
  read_line_drawing(t);
  t.enter_screen = string_of("smcup");
  t.leave_screen = string_of("rmcup");
  const std::string& enter = t.enter_screen;
  if (enter.find("\033[?1049") != std::string::npos ||
      enter.find("\033[?1048") != std::string::npos ||
      (!t.save_cursor.empty() && enter.find(t.save_cursor) != std::string::npos)) {
    t.save_cursor.clear();
    t.restore_cursor.clear();
  }
  t.bell = string_of("bel");
  if (t.bell.empty()) t.bell = "\a";
  t.mouse = raw_string("kmous") != nullptr;
  t.xterm_extensions = flag("XT");
  read_keys(t);
  del_curterm(loaded);
  return true;
}

}  // namespace host
