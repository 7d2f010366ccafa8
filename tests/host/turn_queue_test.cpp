// The queue of waiters for one device, in a lock folder of the test's own.
#include "host/common/turn_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/host/unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Each test joins one or more waiters to a fresh temporary folder, then checks how many came
// before each and whether its event descriptor has become readable. Tickets are entries in that
// folder, so counting them shows whether waiters that left or died were cleaned up. An event stays
// pending until it is drained, so tests that expect a wake-up drain first and then act.
class TurnQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/pagedial-turns.XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder = name;
    // mkdtemp gives the folder mode 0700. Mode 01777 lets another user add a ticket too, while the
    // sticky bit keeps ordinary users from removing each other's.
    ASSERT_EQ(::chmod(name, 01777), 0);
  }
  // A test may have left the folder at 0555, where an ordinary owner could not delete the entries,
  // so write permission is restored first.
  void TearDown() override {
    ::chmod(folder.c_str(), 0755);
    fs::remove_all(folder);
  }
  // How many came before `queue`, or -1 when its turn has come.
  static int ahead_of(const host::TurnQueue& queue) {
    int ahead = 0;
    return queue.first(ahead) ? -1 : ahead;
  }
  static bool woken(const host::TurnQueue& queue) {
    pollfd fd{queue.events_fd(), POLLIN, 0};
    // The zero timeout asks only what is pending now, so whatever should wake the waiter must have
    // finished before this call. Polling reads nothing: the answer stays true until
    // drain_events().
    return ::poll(&fd, 1, 0) == 1;
  }
  size_t tickets() const {
    // Counts every entry, not just tickets, so it suits only tests that put nothing else in the
    // folder.
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
  }

  std::string folder;
  const std::string device = "/dev/ttyS9";
};

TEST_F(TurnQueueTest, WaitersTakeTheirTurnsInTheOrderTheyCame) {
  host::TurnQueue first, second, third, other_device;
  ASSERT_TRUE(first.join(folder, device)) << first.why();
  ASSERT_TRUE(second.join(folder, device)) << second.why();
  ASSERT_TRUE(third.join(folder, device)) << third.why();
  ASSERT_TRUE(other_device.join(folder, "/dev/ttyS8"));
  EXPECT_EQ(ahead_of(first), -1);
  EXPECT_EQ(ahead_of(second), 1);
  EXPECT_EQ(ahead_of(third), 2);
  EXPECT_EQ(ahead_of(other_device), -1) << "another device's queue is its own";

  // Clears whatever is pending from the joins, so that the wake-up seen below comes from
  // first.leave().
  second.drain_events();
  third.drain_events();
  first.leave();
  EXPECT_TRUE(woken(second)) << "giving a ticket back wakes the waiters";
  EXPECT_EQ(ahead_of(second), -1);
  EXPECT_EQ(ahead_of(third), 1);
  second.leave();
  EXPECT_EQ(ahead_of(third), -1);
  third.leave();
  other_device.leave();
  EXPECT_EQ(tickets(), 0u) << "every ticket given back is gone";
}

// Two devices whose files have one name, in two folders (as a device node made beside /dev): each
// has its own queue; a link and the device it leads to share one.
TEST_F(TurnQueueTest, DevicesOfOneNameHaveAQueueEachAndALinkSharesItsDevicesQueue) {
  int masters[2] = {-1, -1}, slaves[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(::openpty(&masters[i], &slaves[i], nullptr, nullptr, nullptr), 0);
  }
  const std::string first = ::ttyname(slaves[0]);
  struct stat second {};
  ASSERT_EQ(::fstat(slaves[1], &second), 0);
  // The second device under the first one's name, in a folder of its own.
  fs::create_directory(folder + "/nodes");
  // For "/dev/pts/5" the last slash is at index 8, so the namesake is "nodes/5" in the test's
  // folder.
  const std::string namesake = folder + "/nodes/" + first.substr(first.rfind('/') + 1);
  // The device number is the second terminal's, so only the name matches the first. Without the
  // privilege for mknod the link is still checked, and the skip comes last.
  const bool made = ::mknod(namesake.c_str(), S_IFCHR | 0600, second.st_rdev) == 0;
  fs::create_symlink(first, folder + "/link");
  host::TurnQueue on_first, on_namesake, on_link;
  ASSERT_TRUE(on_first.join(folder, first)) << on_first.why();
  if (made) {
    ASSERT_TRUE(on_namesake.join(folder, namesake)) << on_namesake.why();
  }
  ASSERT_TRUE(on_link.join(folder, folder + "/link")) << on_link.why();
  EXPECT_EQ(ahead_of(on_first), -1);
  EXPECT_EQ(ahead_of(on_link), 1) << "the device behind its link";
  if (made) {
    EXPECT_EQ(ahead_of(on_namesake), -1) << "another device of the same name";
  }
  for (int i = 0; i < 2; ++i) {
    ::close(masters[i]);
    ::close(slaves[i]);
  }
  if (!made) GTEST_SKIP() << "making a device node needs root: the namesake was not tried";
}

TEST_F(TurnQueueTest, AWaiterThatDiedHoldsNoOneUpAndWakesThoseBehind) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    host::TurnQueue dying;
    const char joined = dying.join(folder, device) ? 'y' : 'n';
    [[maybe_unused]] const ssize_t n = ::write(ready[1], &joined, 1);
    ::pause();  // killed here: its ticket stays behind, no longer flocked
    ::_exit(0);
  }
  char joined = 0;
  // Blocks until the child has tried to join, which puts its ticket ahead of the one taken below.
  ASSERT_EQ(::read(ready[0], &joined, 1), 1);
  ASSERT_EQ(joined, 'y');
  host::TurnQueue behind;
  ASSERT_TRUE(behind.join(folder, device));
  EXPECT_EQ(ahead_of(behind), 1);
  behind.drain_events();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // waitpid() has returned, so the child's descriptors are already closed and a poll that does not
  // wait is enough.
  EXPECT_TRUE(woken(behind)) << "a waiter's end closes its ticket, which wakes those behind";
  EXPECT_EQ(ahead_of(behind), -1);
  // The one left belongs to `behind`, which is still queued.
  EXPECT_EQ(tickets(), 1u) << "the dead waiter's ticket was removed";
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(TurnQueueTest, AnOrdinaryUserQueuesBehindRootAndAFolderItCannotWriteGivesNoQueue) {
  host::TurnQueue root_first;
  ASSERT_TRUE(root_first.join(folder, device));
  EXPECT_EQ(host_test::as_unprivileged([&] {
              host::TurnQueue user;
              if (!user.join(folder, device)) return user.why();
              return std::to_string(ahead_of(user));
            }),
            "1");
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  // At 0755 the owner can still write, and without root the check runs as the owner, so the write
  // bit must go for everyone.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
  EXPECT_EQ(host_test::as_unprivileged([&] {
              host::TurnQueue user;
              if (user.join(folder, device)) return std::string("joined");
              // A waiter that could not join counts as first, so a missing queue does not hold it
              // up.
              return user.why() + (ahead_of(user) == -1 ? ", first" : ", behind");
            }),
            "cannot wait in turn in " + folder + " (Permission denied), first");
}

TEST_F(TurnQueueTest, AWatchedDeviceClosedByAnotherProgramWakesTheWaiter) {
  const std::string watched = folder + "/device";
  ::close(::open(watched.c_str(), O_CREAT | O_WRONLY, 0644));
  host::TurnQueue waiter;
  ASSERT_TRUE(waiter.join(folder, device));
  waiter.watch_device(watched);
  waiter.drain_events();
  EXPECT_FALSE(woken(waiter));
  // Opened read-only, so the wake-up must come from a close after which nothing was written.
  const int held = ::open(watched.c_str(), O_RDONLY);
  EXPECT_FALSE(woken(waiter)) << "opening it is no news";
  ::close(held);
  EXPECT_TRUE(woken(waiter));
}

}  // namespace
