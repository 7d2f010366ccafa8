// The printer on the host: a file appended to, or a command given each print job.
#include "host/printer/printer.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/host/child_check.h"
#include "tests/sim/sim_pc.h"

namespace {

// Drives the host's printer through its public calls and checks both what reaches the file or
// command and what is told of failures. Text goes in through write, flush or end_print_job pushes
// it out, and report gives the accumulated failures, so each test reads its output only after one
// of those steps or after the printer is destroyed. The last tests check the character conversion,
// first by itself and then through both kinds of printer. SimFiles supplies the folder that the
// tests print into.
void print(host::Printer& printer, const std::string& text) {
  printer.write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Opens a setting that must be accepted: a printer has to come back and the error has to stay
// empty. Refused settings are tried with host::open_printer directly. CP437 is the default because
// it passes bytes through unchanged, so tests can compare output with exactly what they printed.
std::unique_ptr<host::Printer> open(const std::string& setting,
                                    host::PrinterCharset charset = host::PrinterCharset::CP437) {
  std::string error;
  auto printer = host::open_printer(setting, charset, error);
  EXPECT_NE(printer, nullptr) << error;
  EXPECT_EQ(error, "");
  return printer;
}

TEST(FilePrinter, AppendsAndCreatesTheFileOnlyWhenSomethingIsPrinted) {
  sim::SimFiles files;
  const std::string path = files.path("PRN.TXT").string();
  {
    // Neither a flush with nothing pending nor the destructor at the end of this block may create
    // the file.
    auto printer = open("file:" + path);
    printer->flush();
  }
  EXPECT_FALSE(files.exists("PRN.TXT"));

  // Earlier content shows that printing appends: a printer that truncated on opening would lose
  // this job.
  files.write("PRN.TXT", "earlier job\f");
  {
    auto printer = open("file:" + path);
    print(*printer, "JOHN           |555|\r\n");
    printer->flush();
    // Read while the printer is still open, so the flush itself must have put the text in the
    // file.
    EXPECT_EQ(files.read("PRN.TXT"), "earlier job\fJOHN           |555|\r\n");
    print(*printer, "\f");
  }  // what is left goes out when the printer is put away
  EXPECT_EQ(files.read("PRN.TXT"), "earlier job\fJOHN           |555|\r\n\f");
}

TEST(FilePrinter, AFileThatCannotBeWrittenIsReported) {
  // Opening succeeds even though the folder is missing, since the file is not touched until
  // something is flushed. The failure shows only in the report.
  auto printer = open("file:/no/such/dir/PRN.TXT");
  print(*printer, "12345");
  printer->flush();
  print(*printer, "678");
  printer->flush();
  // Losses add up over flushes into one line: 5 characters from the first and 3 from the second
  // make 8.
  EXPECT_EQ(printer->report(),
            "printer: cannot write /no/such/dir/PRN.TXT: No such file or directory; 8 characters "
            "were lost\n");
}

// Another user's link as the printer file in a sticky folder: nothing is printed through it,
// and the report names the link and its owner.
TEST(FilePrinter, AnotherUsersLinkInAStickyFolderIsNotPrintedThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's link takes root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  sim::SimFiles files;
  files.write("notes.txt", "private\n");
  std::filesystem::create_directory(files.path("shared"));
  // Mode 01777 is the sticky bit plus write permission for everyone, as on a shared temporary
  // folder. It is set with chmod because the mode of a newly made folder is cut down by the umask.
  ASSERT_EQ(chmod(files.path("shared").c_str(), 01777), 0);
  const std::string link = files.path("shared/PRN.TXT").string();
  std::filesystem::create_symlink(files.path("notes.txt"), link);
  // lchown changes the owner of the link itself, where chown would follow it and give away
  // notes.txt.
  ASSERT_EQ(lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  auto printer = open("file:" + link);
  print(*printer, "JOHN|\f");
  printer->flush();
  // The loss counts the form feed too: four letters, the bar and the form feed make 6.
  EXPECT_EQ(printer->report(), "printer: cannot write " + link + ": " + link +
                                   " is a symbolic link of nobody (uid " +
                                   std::to_string(nobody->pw_uid) +
                                   ") in a folder others may write, not followed; 6 characters "
                                   "were lost\n");
  EXPECT_EQ(files.read("notes.txt"), "private\n");
}

// A FIFO nobody reads as the printer file: the job is lost and reported, without waiting for
// a reader.
TEST(FilePrinter, AFifoNobodyReadsIsReportedWithoutWaiting) {
  sim::SimFiles files;
  const std::string path = files.path("PRN.TXT").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  // A plain open of a FIFO for writing blocks until a reader comes. The printer's whole life is
  // inside the function being timed, so a wait in opening, flushing or putting away would be
  // caught.
  EXPECT_EQ(host_test::within_seconds(5,
                                      [&] {
                                        auto printer = open("file:" + path);
                                        print(*printer, "JOHN|\f");
                                        printer->flush();
                                        return printer->report();
                                      }),
            "printer: cannot write " + path + ": " + path +
                " is not a regular file; 6 characters were lost\n");
}

TEST(CommandPrinter, EachJobGoesToTheCommand) {
  sim::SimFiles files;
  const std::string out = files.path("spool").string();
  // The command appends because it is run anew for each job; with a single > the second job would
  // wipe out the first.
  auto printer = open("cmd:cat >> '" + out + "'");
  print(*printer, "first|\f");
  printer->flush();
  // The file is read straight after the flush, so flush must return only once the command has
  // finished writing.
  EXPECT_EQ(files.read("spool"), "first|\f");
  print(*printer, "second|\f");
  EXPECT_EQ(host::end_print_job(*printer), "") << "a job that went well tells nothing";
  EXPECT_EQ(files.read("spool"), "first|\fsecond|\f");
  EXPECT_EQ(printer->report(), "");
}

// Each failed job is told as it ends, and all of them again after the run.
TEST(CommandPrinter, FailuresAreToldAsTheJobEndsAndReportedAfterTheRun) {
  // In the first and third cases cat drains the input, leaving the exit status or the signal as
  // the only failure. The second uses 200000 characters because a pipe's buffer, 65536 bytes by
  // default on Linux, could swallow a short job without the writer noticing that nobody reads.
  const struct {
    const char* what;
    std::string command;
    size_t size;
    std::string report;
  } cases[] = {
      {"exit status and messages", "cat >/dev/null; echo no default destination >&2; exit 3", 10,
       "printer: the command \"cat >/dev/null; echo no default destination >&2; exit 3\" failed "
       "(exit status 3): no default destination\n"},
      {"a command that reads nothing", "exit 0", 200000,
       "printer: the command \"exit 0\" stopped reading; 200000 characters were lost\n"},
      {"killed", "cat >/dev/null; kill -9 $$", 10,
       "printer: the command \"cat >/dev/null; kill -9 $$\" was killed by signal 9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto printer = open("cmd:" + c.command);
    print(*printer, std::string(c.size, 'x'));  // no SIGPIPE, however much is lost
    // end_print_job returns its line without a line end, while report ends each line with one, so
    // adding it lets one expected string serve both.
    EXPECT_EQ(host::end_print_job(*printer) + "\n", c.report);
    print(*printer, std::string(c.size, 'x'));
    EXPECT_EQ(host::end_print_job(*printer) + "\n", c.report) << "the second job's own line";
    EXPECT_EQ(printer->report(), c.report + c.report);
  }
}

TEST(OpenPrinter, Settings) {
  constexpr auto UTF8 = host::PrinterCharset::UTF8;
  // Starts with old text to show that a successful call clears the error.
  std::string error = "stale";
  // A null printer is not by itself a failure: "none" gives null with an empty error, a bad
  // setting gives null with a message.
  EXPECT_EQ(host::open_printer("none", UTF8, error), nullptr);
  EXPECT_EQ(error, "");
  // A known prefix with nothing after it is refused just like an unknown word.
  for (const char* bad : {"lpt1", "file:", "cmd:"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(host::open_printer(bad, UTF8, error), nullptr);
    EXPECT_EQ(error, std::string("\"") + bad + "\" is none of file:PATH, cmd:COMMAND, none");
  }
  EXPECT_STREQ(host::DEFAULT_PRINTER, "file:PRN.TXT");
  // The printer is dropped at once with nothing printed, so no PRN.TXT is left in the current
  // folder.
  EXPECT_NE(host::open_printer("", UTF8, error), nullptr) << "the default";
}

// A printed line of a record holding a name with a letter beyond ASCII, a title-setting sequence,
// a tab, DEL and a frame's corner and bar, then the line end and the form feed of the job.
const std::string PRINTED = std::string("\x8Fsa\x1B]0;T\x07|\x09\x7F") + '\0' + "\xC9\xCD|\r\n\f";

TEST(PrinterText, TheGlyphsTheScreenShowsInTheUsersCharsetOrThePcsOwnBytes) {
  // The same bytes in each charset. The escape byte, for instance, comes out as an arrow in UTF8,
  // as < in ASCII and as itself in CP437, so the first two leave no live escape sequence. Carriage
  // return, line feed and form feed stay as they are in all three, since they move the paper.
  const struct {
    host::PrinterCharset charset;
    std::string text;
  } cases[] = {
      {host::PrinterCharset::UTF8, "\u00C5sa\u2190]0;T\u2022|\u25CB\u2302 \u2554\u2550|\r\n\f"},
      {host::PrinterCharset::ASCII, "Asa<]0;T.|o^ +=|\r\n\f"},
      {host::PrinterCharset::CP437, PRINTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.charset));
    // The size is passed along with the pointer because the text holds a zero byte, which would
    // end a C string early.
    EXPECT_EQ(host::printer_text({reinterpret_cast<const uint8_t*>(PRINTED.data()), PRINTED.size()},
                                 c.charset),
              c.text);
  }
}

TEST(PrinterText, FileAndCommandPrintersGetTheTextInTheirCharset) {
  sim::SimFiles files;
  const std::string utf8 = "\u00C5sa\u2190]0;T\u2022|\u25CB\u2302 \u2554\u2550|\r\n\f";
  // Both kinds of printer must convert alike, so they share one expected text. A single > is
  // enough for the command here, as it gets only one job.
  for (const std::string& setting :
       {"file:" + files.path("PRN.TXT").string(), "cmd:cat >" + files.path("spool").string()}) {
    SCOPED_TRACE(setting);
    auto printer = open(setting, host::PrinterCharset::UTF8);
    print(*printer, PRINTED);
    printer->flush();
    EXPECT_EQ(printer->report(), "");
  }
  EXPECT_EQ(files.read("PRN.TXT"), utf8);
  EXPECT_EQ(files.read("spool"), utf8);
}

}  // namespace
