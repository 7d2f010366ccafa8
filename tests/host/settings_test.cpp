/*
 * Checks how the command line, the environment and a settings file come together in one Settings
 * value, and how bad input is refused with a message naming the culprit. The tests that need no
 * view of the lookup itself go through parse, which hands parse_settings a map in place of the
 * real environment and returns success, settings and error together. The cases fix the order of
 * precedence: an option beats a variable, a variable beats a line of the file, and a default
 * stands when none of them speaks. File contents are given as text in memory, except in the last
 * test, which needs real files in a temporary folder to try a missing file and a symbolic link.
 */
#include "host/settings/settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using host::parse_settings;
using host::Settings;

// What one call to parse_settings yields, returned by value so that a test can read a field
// straight from the call. The flag has no value of its own until parse sets it; error is streamed
// into failed checks, so a refusal nobody expected explains itself.
struct Parsed {
  bool ok;
  Settings settings;
  std::string error;
};

// Runs the parser without touching the process environment, so variables set on the developer's
// machine can't change a result. A null file stands for no settings file at all.
Parsed parse(const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& environment = {},
             const host::SettingsFile* file = nullptr) {
  Parsed p;
  p.ok = parse_settings(
      arguments,
      [&](const char* name) -> const char* {
        // A name missing from the map gives null, which is how an unset variable is told from one
        // set to empty text. The pointer leads into the caller's map, which is held by reference
        // and outlives the call.
        auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
      },
      p.settings, p.error, file);
  return p;
}

// Fills in the text alone, as if the file had been read without trouble. No name is given here,
// yet the messages expected from such a file begin with pagedial.conf.
host::SettingsFile settings_file(const std::string& text) {
  host::SettingsFile file;
  file.text = text;
  return file;
}

// No arguments, no variables and a null file leave nothing but the defaults, so changing one of
// them in the parser has to be matched here. Without a command word the command is EDIT.
TEST(Settings, DefaultsDescribeTheUsualMachine) {
  const Parsed p = parse({});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.settings.com[0], "modem");
  EXPECT_EQ(p.settings.com[1], "modem");
  EXPECT_EQ(p.settings.com[2], "none");
  EXPECT_EQ(p.settings.com[3], "none");
  EXPECT_EQ(p.settings.modem_log, "modem.log");
  EXPECT_EQ(p.settings.printer, "file:PRN.TXT");
  EXPECT_FALSE(p.settings.printer_cp437);
  EXPECT_EQ(p.settings.adapter, pc::VideoAdapter::VGA_COLOUR);
  EXPECT_EQ(p.settings.blink, host::BlinkSetting::BLINK);
  EXPECT_EQ(p.settings.call_log, "calls.log");
  EXPECT_EQ(p.settings.command, host::Command::EDIT);
  EXPECT_EQ(p.settings.wait_seconds, 300u);
}

// The command word may stand before, after or between the options, and an option takes its value
// either behind an equals sign or from the next argument.
TEST(Settings, PageAndListAreTheCommandsForScripts) {
  const Parsed list = parse({"list", "--com1=none"});
  ASSERT_TRUE(list.ok) << list.error;
  EXPECT_EQ(list.settings.command, host::Command::LIST);
  EXPECT_EQ(list.settings.com[0], "none");

  // MARY SMITH is one argument, so its blank belongs to the name; the word after --digits is taken
  // as its value and not as a second name.
  const Parsed page = parse({"--call-log=pages.log", "page", "MARY SMITH", "--digits", "911"});
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.settings.command, host::Command::PAGE);
  EXPECT_EQ(page.settings.contact, "MARY SMITH");
  EXPECT_TRUE(page.settings.digits_given);
  EXPECT_EQ(page.settings.digits, "911");
  EXPECT_EQ(page.settings.call_log, "pages.log");

  // Empty digits and no digits leave the same empty string, so digits_given has to tell them
  // apart: it is true for --digits= and false when the option is left out.
  const Parsed blanks = parse({"page", "JOHN", "--digits="});
  ASSERT_TRUE(blanks.ok) << blanks.error;
  EXPECT_TRUE(blanks.settings.digits_given);
  EXPECT_EQ(blanks.settings.digits, "");
  EXPECT_FALSE(parse({"page", "JOHN"}).settings.digits_given);

  // The gateway's own options are its to read; the settings it gives its pages go as given.
  const Parsed serve = parse({"--listen", "[::1]:4444", "serve", "--com1", "none",
                              "--allow=10.0.0.0/8", "--call-log=pages.log"});
  ASSERT_TRUE(serve.ok) << serve.error;
  EXPECT_EQ(serve.settings.command, host::Command::SERVE);
  // The pairs keep the order of the command line and lose their leading dashes, whichever of the
  // two spellings was used.
  EXPECT_EQ(serve.settings.serve_options, (std::vector<std::pair<std::string, std::string>>{
                                              {"listen", "[::1]:4444"}, {"allow", "10.0.0.0/8"}}));
  // Both spellings end up as one NAME=VALUE word: --com1 none arrives as two arguments and is kept
  // as --com1=none. The options in serve_options don't appear here.
  EXPECT_EQ(serve.settings.given,
            (std::vector<std::string>{"--com1=none", "--call-log=pages.log"}));
}

// Com1 and the printer are set by option and by variable with different values, so the winner
// shows; com2 and the modem log come from variables alone, and com3 and com4 from options alone.
TEST(Settings, OptionsAndEnvironmentSetEveryValueAndOptionsWin) {
  const Parsed p = parse({"--com1=tty:/dev/ttyS0", "--com3", "tcp:localhost:2323", "--com4=pty",
                          "--pty-link=/tmp/com4", "--printer=cmd:lp -d office",
                          "--adapter=ega-mono", "--blink=bright"},
                         {{"PAGEDIAL_COM1", "none"},
                          {"PAGEDIAL_COM2", "none"},
                          {"PAGEDIAL_MODEM_LOG", "calls.log"},
                          {"PAGEDIAL_PRINTER", "none"}});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.settings.com[0], "tty:/dev/ttyS0");
  EXPECT_EQ(p.settings.com[1], "none");
  EXPECT_EQ(p.settings.com[2], "tcp:localhost:2323");
  EXPECT_EQ(p.settings.com[3], "pty");
  EXPECT_EQ(p.settings.pty_link, "/tmp/com4");
  EXPECT_EQ(p.settings.modem_log, "calls.log");
  EXPECT_EQ(p.settings.printer, "cmd:lp -d office");
  EXPECT_EQ(p.settings.adapter, pc::VideoAdapter::EGA_MONO);
  EXPECT_EQ(p.settings.blink, host::BlinkSetting::BRIGHT);
  EXPECT_EQ(parse({}, {{"PAGEDIAL_CALL_LOG", "/var/log/pages"}}).settings.call_log,
            "/var/log/pages");
  EXPECT_EQ(parse({"--call-log=none"}).settings.call_log, "none");
  EXPECT_TRUE(parse({}, {{"PAGEDIAL_PRINTER_CHARSET", "cp437"}}).settings.printer_cp437);
  // Here the winning option carries the default value. The result must go back to false, so an
  // option has to count because it was given, not because it differs from the default.
  EXPECT_FALSE(parse({"--printer-charset=locale"}, {{"PAGEDIAL_PRINTER_CHARSET", "cp437"}})
                   .settings.printer_cp437);
  // Zero is a real value and not a sign of absence, so the 9 from the variable must not take its
  // place. The next line takes the top of the range, 604800, which is seven days of 86400 seconds;
  // one second more is refused further down.
  EXPECT_EQ(parse({"--wait=0"}, {{"PAGEDIAL_WAIT", "9"}}).settings.wait_seconds, 0u);
  EXPECT_EQ(parse({}, {{"PAGEDIAL_WAIT", "604800"}}).settings.wait_seconds, 604800u);
  EXPECT_EQ(parse({"--lock-folder=/tmp/locks"}).settings.lock_folder, "/tmp/locks");
}

// Uses its own lookup in place of parse, because it has to record which names the parser asks for.
// One option is given with an equals sign and the other with a separate value, so both spellings
// must hide their variable.
TEST(Settings, AVariableBehindAGivenOptionIsNeverRead) {
  std::vector<std::string> asked;
  Settings settings;
  std::string error;
  const bool ok = parse_settings(
      {"--com1=none", "--adapter", "mda"},
      [&](const char* name) -> const char* {
        asked.push_back(name);
        const std::string variable = name;
        if (variable == "PAGEDIAL_COM1" || variable == "PAGEDIAL_ADAPTER") return "bogus";
        return variable == "PAGEDIAL_COM2" ? "tcp:peer:23" : nullptr;
      },
      settings, error);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(settings.com[0], "none");
  EXPECT_EQ(settings.com[1], "tcp:peer:23") << "a variable without its option still counts";
  EXPECT_EQ(settings.adapter, pc::VideoAdapter::MDA);
  // Success alone would not show that the variable was left alone, since the parser could read it
  // and drop the value. A count of zero in the recorded names does.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "PAGEDIAL_COM1"), 0);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "PAGEDIAL_ADAPTER"), 0);
}

// Help and version win wherever they stand: after a bad value, after a stray argument, or before
// an option that lacks its value. Two bad variables are present in each round as well.
TEST(Settings, HelpAndVersionAreNeverBlocked) {
  const std::map<std::string, std::string> bad = {{"PAGEDIAL_COM1", "bogus"},
                                                  {"PAGEDIAL_PRINTER", "lpt1"}};
  // The outer type is written out because a range-for can't deduce nested braces; the temporary
  // lives until the loop ends.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"-h"},
                                             {"--com1=serial", "--help"},
                                             {"PHONE.DAT", "--help"},
                                             {"--help", "--com1"}}) {
    SCOPED_TRACE(arguments.back());
    const Parsed p = parse(arguments, bad);
    EXPECT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.settings.help);
  }
  for (const char* version : {"--version", "-V"}) {
    // The unknown option comes first, so the parser can't give up at the first error it meets. The
    // same option alone is refused in the table below.
    const Parsed p = parse({"--colour=on", version}, bad);
    EXPECT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.settings.version);
  }
}

// Each case is one refusal, matched by a fragment of the message so that the rest of the wording
// stays free to change.
TEST(Settings, BadSettingsAreRefusedWithWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    const char* message;  // part of the error
  };
  // A repeated option is refused even if both values agree, as with --com1=none twice, and across
  // spellings, as with --wait=1 and --wait 1. Port 70000 fails because a TCP port ends at 65535.
  // Where the value came from the environment, the message has to name the variable instead of the
  // option.
  const std::vector<Case> cases = {
      {{"--com1=serial"}, {}, "--com1: \"serial\" is none of modem"},
      {{"--com2=tty:"}, {}, "--com2"},
      {{"--com1=tcp:host"}, {}, "tcp:HOST:PORT"},
      {{"--com1=tcp::23"}, {}, "tcp:HOST:PORT"},
      {{"--com1=tcp:host:70000"}, {}, "tcp:HOST:PORT"},
      {{"--printer=lpt1"}, {}, "--printer: \"lpt1\" is none of file:PATH"},
      {{"--printer-charset=latin1"}, {}, "--printer-charset: \"latin1\" is neither locale"},
      {{"--adapter=svga"}, {}, "--adapter: \"svga\" is not an adapter"},
      {{"--blink=fast"}, {}, "--blink"},
      {{"--modem-log="}, {}, "--modem-log: needs a file name"},
      {{"--colour=on"}, {}, "unknown option --colour"},
      {{"PHONE.DAT"}, {}, "takes no arguments"},
      {{"page"}, {}, "page needs the name of a contact"},
      {{"page", ""}, {}, "page needs the name of a contact"},
      {{"page", "JOHN", "MARY"}, {}, "takes no arguments besides page NAME, list or serve"},
      {{"list", "page", "JOHN"}, {}, "\"page\""},
      {{"list", "--digits=1"}, {}, "--digits goes with page NAME"},
      {{"page", "JOHN", "--digits"}, {}, "--digits needs a value"},
      {{"page", "JOHN", "--listen=127.0.0.1:444"}, {}, "--listen goes with serve"},
      {{"serve", "--allow"}, {}, "--allow needs a value"},
      {{"--call-log="}, {}, "--call-log: needs a file name"},
      {{"--wait=-1"}, {}, "--wait: \"-1\" is not a number of seconds from 0 to 604800"},
      {{"--wait=604801"}, {}, "--wait: \"604801\""},
      {{"--wait=5s"}, {}, "--wait: \"5s\""},
      {{"--wait="}, {}, "--wait: \"\""},
      {{"--lock-folder="}, {}, "--lock-folder: needs a folder"},
      {{"--com1=none", "--com1=none"}, {}, "--com1 is given twice"},
      {{"--wait=1", "--com2=none", "--wait", "1"}, {}, "--wait is given twice"},
      {{"page", "JOHN", "--digits=1", "--digits=2"}, {}, "--digits is given twice"},
      {{"page", "JOHN", "--again=12", "--again=12"}, {}, "--again is given twice"},
      {{"page", "JOHN", "--again=12a"}, {}, "--again: \"12a\" is no page id"},
      {{"page", "JOHN", "--again="}, {}, "--again: \"\" is no page id"},
      {{"serve", "--again=12"}, {}, "--again goes with page NAME"},
      {{"--com1"}, {}, "--com1 needs a value"},
      {{"--com1=modem", "--com1=none"}, {}, "--com1 is given twice"},
      {{"--printer", "none", "--printer=file:PRN.TXT"}, {}, "--printer is given twice"},
      {{}, {{"PAGEDIAL_COM3", "modem2"}}, "PAGEDIAL_COM3: \"modem2\""},
      {{}, {{"PAGEDIAL_ADAPTER", "tandy"}}, "PAGEDIAL_ADAPTER"},
      // What the user gave never reaches the terminal with its control characters.
      {{"--adapter=\x1b]0;x\a"}, {}, "\"\\x1b]0;x\\x07\" is not an adapter"},
      {{"PHONE\r.DAT"}, {}, "\"PHONE\\x0d.DAT\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Parsed p = parse(c.arguments, c.environment);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
  }
}

// The exit codes are searched with the blanks around them, six characters each, because a bare 2
// would also be found inside 129 and a bare 3 inside 130.
TEST(Settings, HelpListsEverySettingWithItsVariableAndTheExitCodes) {
  const std::string help = host::help_text();
  for (const char* name : {"--com1=DEVICE",
                           "--com2=DEVICE",
                           "--com3=DEVICE",
                           "--com4=DEVICE",
                           "--modem-log=PATH",
                           "--call-log=PATH",
                           "PAGEDIAL_CALL_LOG",
                           "--pty-link=PATH",
                           "--printer=PRINTER",
                           "--printer-charset=CHARSET",
                           "PAGEDIAL_PRINTER_CHARSET",
                           "--adapter=NAME",
                           "--blink=MODE",
                           "--wait=SECONDS",
                           "PAGEDIAL_WAIT",
                           "--lock-folder=PATH",
                           "PAGEDIAL_LOCK_FOLDER",
                           "  75  ",
                           "PAGEDIAL_COM1",
                           "PAGEDIAL_COM4",
                           "PAGEDIAL_MODEM_LOG",
                           "PAGEDIAL_PTY_LINK",
                           "PAGEDIAL_PRINTER",
                           "PAGEDIAL_ADAPTER",
                           "PAGEDIAL_BLINK",
                           "--version",
                           "  10  ",
                           "  130 ",
                           "  129 ",
                           "  143 ",
                           "  2   ",
                           "  3   "}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
}

}  // namespace

namespace {

TEST(SettingsFile, ASettingGivenInTheFileIsKeptUnderTheVariableAndTheOption) {
  // One text covers the forms a line may take: a carriage return before the newline, a comment, an
  // empty line, blanks before the name and around the equals sign. Those blanks are dropped, while
  // the ones inside the printer command are kept.
  const host::SettingsFile file = settings_file(
      "# the modem on the USB adapter\r\n"
      "com1 = tty:/dev/ttyUSB0\r\n"
      "\n"
      "   wait=60\n"
      "printer=cmd:lp -d office\n"
      "call-log=/var/log/pages");
  Parsed p = parse({}, {}, &file);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.settings.com[0], "tty:/dev/ttyUSB0");
  EXPECT_EQ(p.settings.wait_seconds, 60u);
  EXPECT_EQ(p.settings.printer, "cmd:lp -d office");
  EXPECT_EQ(p.settings.call_log, "/var/log/pages") << "the last line needs no newline";
  EXPECT_EQ(p.settings.com[1], "modem") << "what the file leaves out keeps its default";

  // Com1 is now in all three sources and the option's none wins; wait is 60 in the file and 5 in
  // the variable, so 5 wins; the printer is still the file's.
  p = parse({"--com1=none"}, {{"PAGEDIAL_WAIT", "5"}, {"PAGEDIAL_COM1", "tcp:peer:23"}}, &file);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.settings.com[0], "none");
  EXPECT_EQ(p.settings.wait_seconds, 5u);
  EXPECT_EQ(p.settings.printer, "cmd:lp -d office");
}

TEST(SettingsFile, AWrongLineIsRefusedWithItsPlaceUnlessAnOptionOrVariableStandsBeforeIt) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"com1=tty:/dev/ttyS0\ncom1=none\n",
       "pagedial.conf:2: com1 is given twice (before at pagedial.conf:1)"},
      {"\n# a comment\ncolour=on\n", "pagedial.conf:3: unknown setting \"colour\" (see --help)"},
      {"--com1=none\n", "pagedial.conf:1: unknown setting \"--com1\""},
      {"com1\n", "pagedial.conf:1: a setting is NAME=VALUE"},
      {"digits=123\n", "unknown setting \"digits\""},
      {"wait=soon\n", "pagedial.conf:1: wait: \"soon\" is not a number of seconds"},
      {"adapter=\x1b]0;x\a\n", "\"\\x1b]0;x\\x07\" is not an adapter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const host::SettingsFile file = settings_file(c.text);
    const Parsed p = parse({}, {}, &file);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find(c.message), std::string::npos) << p.error;
  }
  // A bad value behind a given option or variable is never applied.
  const host::SettingsFile file = settings_file("wait=soon\nadapter=tandy\n");
  // Each bad line is covered by a different source: --wait=3 stands before wait=soon, and the
  // variable before adapter=tandy. Above, wait=soon with nothing before it is refused.
  EXPECT_TRUE(parse({"--wait=3"}, {{"PAGEDIAL_ADAPTER", "mda"}}, &file).ok);
  EXPECT_TRUE(parse({"--help"}, {}, &file).ok) << "help is never stopped by it";
}

TEST(SettingsFile, IsReadFromTheFolderAndAFileThatCannotBeReadIsSaid) {
  char folder[] = "/tmp/pagedial-settings.XXXXXX";
  // mkdtemp writes the real name over the six X characters, so the template must be a writable
  // array and not a pointer to a literal.
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/pagedial.conf";
  EXPECT_EQ(host::read_settings_file(path).error, "") << "none there is an empty one";
  { std::ofstream(path) << "com2=none\n"; }
  // The stream above was a temporary, closed at the end of its statement, so the text is in the
  // file before it is read back.
  host::SettingsFile file = host::read_settings_file(path);
  EXPECT_EQ(file.error, "");
  EXPECT_EQ(file.text, "com2=none\n");
  EXPECT_EQ(parse({}, {}, &file).settings.com[1], "none");

  const std::string link = std::string(folder) + "/linked.conf";
  // The link leads to the file just read without error, so only the link itself can cause the
  // refusal.
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  file = host::read_settings_file(link);
  // This is the system's text for ELOOP as the C library on Linux words it.
  EXPECT_EQ(file.error, "Too many levels of symbolic links") << "a link is not followed";
  const Parsed p = parse({}, {}, &file);
  EXPECT_FALSE(p.ok);
  // Parsing fails on the stored read error alone, with the path put in front; the whole message is
  // compared here, not a part.
  EXPECT_EQ(p.error, link + ": Too many levels of symbolic links");
  std::filesystem::remove_all(folder);
}

}  // namespace
