// A COM port on a pty whose other end another program opens through a link.
#include "host/lines/pty_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "host/common/signals.h"
#include "tests/host/line_waits.h"
#include "tests/sim/sim_pc.h"

namespace {

using line_test::read_some;
using line_test::service_until;

// Tests a COM port line on a pty by playing the program at the other end, which finds the pty
// through a symbolic link. The fixture keeps the link's path and the last error; open reads the
// path anew at each call, so a test can change it between calls. The first test follows the
// traffic as the other end comes and goes, with the line noticing changes only as it is serviced.
// The rest cover the link's life: when it may be made, what it may replace, and who removes it,
// even when the process dies.
class PtyLineTest : public ::testing::Test {
 protected:
  std::unique_ptr<host::HostLine> open() {
    host::LineOptions options;
    options.pty_link = link;
    return host::open_line("pty", 2, options, error);
  }
  // The other program: opens the slave through the link, as a terminal program would.
  int open_other_end() const {
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK keeps a
    // read with no data from hanging.
    return ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  // Compares the whole status, so a further signal beside DSR and CTS would count as not ready.
  bool ready(host::HostLine& line) const {
    return line.modem_status() == (pc::LINE_DSR | pc::LINE_CTS);
  }

  // Must stay ahead of link, whose initial value is made from it: members are initialized in the
  // order they are declared.
  sim::SimFiles files;
  std::string link = files.path("COM2").string();
  std::string error;
};

TEST_F(PtyLineTest, TheOtherEndComesAndGoesAndReadsWhatWasSent) {
  auto line = open();
  ASSERT_NE(line, nullptr) << error;
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  const std::string slave = std::filesystem::read_symlink(link).string();
  EXPECT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
  EXPECT_EQ(line->modem_status(), 0) << "nobody has it open yet";
  // With nobody at the other end there is no descriptor to wait on, so the timer alone brings the
  // line back to look again.
  EXPECT_EQ(line->wait_fd(), -1);
  EXPECT_NE(line->next_timer_us(), pc::NEVER) << "it is looked at again later";
  // Sent to nobody, this is the first of the 3 dropped characters in the final report; the two
  // plus signs sent after the other end closes are the others.
  line->transmit('\r');

  int other = open_other_end();
  ASSERT_GE(other, 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(other, &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << "the other end starts raw";
  EXPECT_TRUE(service_until(*line, [&] { return ready(*line); }));
  EXPECT_GE(line->wait_fd(), 0);
  // The carriage return at the end also tests raw mode: a terminal in its usual mode would hand it
  // to the reader as a line feed.
  const std::string sent = "ATDT555,,,123#\r";
  for (const char c : sent) line->transmit(static_cast<uint8_t>(c));
  EXPECT_EQ(read_some(other, sent.size()), sent);
  ASSERT_EQ(::write(other, "OK\r\n", 4), 4);
  // Collects over several rounds, since the four bytes need not arrive together.
  std::string got;
  EXPECT_TRUE(service_until(*line, [&] {
    got += line_test::take_received(*line);
    return got.size() >= 4;
  }));
  EXPECT_EQ(got, "OK\r\n");

  ::close(other);
  // The line must have noticed the close before the next characters are sent, or they would not be
  // counted as dropped.
  EXPECT_TRUE(service_until(*line, [&] { return line->wait_fd() < 0; }));
  EXPECT_EQ(line->modem_status(), 0);
  line->transmit('+');
  line->transmit('+');

  other = open_other_end();
  ASSERT_GE(other, 0);
  EXPECT_TRUE(service_until(*line, [&] { return ready(*line); })) << "a second program may open it";
  line->transmit('+');
  EXPECT_EQ(read_some(other, 1), "+");
  ::close(other);

  line->close();
  // symlink_status looks at the link itself. A plain exists follows it, and would call a leftover
  // link absent once its pty is gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  EXPECT_EQ(line->report(), "COM2 pty:" + link + ": 3 characters sent while no program had " +
                                slave + " open were dropped\n");
}

TEST_F(PtyLineTest, AGivenPathWhereSomethingIsIsRefusedAndKept) {
  files.write("notes", "my notes");
  std::filesystem::create_directory(files.path("folder"));
  const struct {
    const char* what;
    std::function<void()> make;
  } existing[] = {
      {"a dangling link", [&] { std::filesystem::create_symlink("/dev/pts/9999", link); }},
      {"a link to a file", [&] { std::filesystem::create_symlink(files.path("notes"), link); }},
      {"a file", [&] { files.write("COM2", "mine"); }},
      {"a folder", [&] { std::filesystem::create_directory(link); }},
  };
  for (const auto& thing : existing) {
    SCOPED_TRACE(thing.what);
    // Clears what the round before left; on the first round nothing is there, which remove
    // accepts.
    std::filesystem::remove(link);
    thing.make();
    // The type is taken without following links, so a link replaced by a file of the same content
    // would still be noticed.
    const auto before = std::filesystem::symlink_status(link).type();
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(error, "COM2: cannot make the pty reachable at " + link +
                         ": something is already there (give --pty-link a path where nothing is)");
    EXPECT_EQ(std::filesystem::symlink_status(link).type(), before) << "left as it was";
  }
  EXPECT_EQ(files.read("notes"), "my notes");

  std::filesystem::remove(link);
  // While this line holds the link, a second one gets a message naming the real cause, another COM
  // port, instead of "something is already there".
  auto first = open();
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(open(), nullptr);
  EXPECT_EQ(error,
            "COM2: the pty link " + link + " is taken by another COM port; give each its own");
  first->close();
  EXPECT_NE(open(), nullptr) << "free again: " << error;

  link = files.path("no/such/dir/COM2").string();
  EXPECT_EQ(open(), nullptr);
  EXPECT_EQ(error,
            "COM2: cannot make the pty reachable at " + link + ": No such file or directory");
}

TEST_F(PtyLineTest, TheDefaultLinkReplacesOnlyALinkLeftDangling) {
  // With an empty link the default name is used, relative to the current folder, so the test moves
  // into its own folder and goes back at the end.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(files.directory());
  link.clear();
  std::filesystem::create_symlink("/dev/pts/9999", "pagedial-com2");
  auto line = open();
  ASSERT_NE(line, nullptr) << error;
  EXPECT_NE(std::filesystem::read_symlink("pagedial-com2"), "/dev/pts/9999");
  line->close();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("pagedial-com2")));

  // The default name gives no right to replace a real file: opening fails and the content stays.
  files.write("pagedial-com2", "mine");
  EXPECT_EQ(open(), nullptr);
  EXPECT_EQ(files.read("pagedial-com2"), "mine");
  std::filesystem::current_path(previous);
}

TEST_F(PtyLineTest, ALinkReplacedDuringTheRunIsNotRemoved) {
  auto line = open();
  ASSERT_NE(line, nullptr) << error;
  std::filesystem::remove(link);
  // The new link points at something that does not exist, so close has to tell it from its own by
  // where it points, not by whether a link is there.
  std::filesystem::create_symlink(files.path("elsewhere"), link);
  line->close();
  EXPECT_EQ(std::filesystem::read_symlink(link), files.path("elsewhere"));
}

// A run that dies of a signal, or exits without closing its lines, leaves no link behind: a next
// run given the same --pty-link would be refused there.
TEST_F(PtyLineTest, AFaultOrAnExitWithoutCloseRemovesTheLink) {
  // Zero stands for a plain exit; the other two are raised as signals.
  for (const int ending : {SIGQUIT, SIGSEGV, 0}) {
    SCOPED_TRACE(ending);
    // Output still buffered at the fork would be copied into the child and written a second time
    // when its exit flushes.
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Installed in the child only, leaving the test process's own signal handling alone.
      host::install_signal_handlers();
      static host::HostLine* held = open().release();  // never closed: only the handlers remove
      // The code 99 lets the parent tell a pty that never opened from a link properly removed;
      // without it the check for a missing link would pass for the wrong reason.
      if (held == nullptr) _exit(99);
      if (ending) raise(ending);
      // std::exit runs the exit handlers, which _exit would skip.
      std::exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << "the pty did not open";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    // The path must be usable again at once, and this line must free it in turn for the next
    // round's child.
    auto next = open();
    EXPECT_NE(next, nullptr) << error;
  }
}

}  // namespace
