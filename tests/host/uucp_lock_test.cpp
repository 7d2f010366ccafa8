// UUCP lock files in a lock folder of the test's own, against live, dead and unreadable holders.
#include "host/common/uucp_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/lines/tty_line.h"
#include "tests/host/unprivileged.h"

namespace {

namespace fs = std::filesystem;
using Outcome = host::UucpLock::Outcome;

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A process that lives until the test ends it.
class LiveProcess {
 public:
  LiveProcess() {
    if (::pipe(pipe_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe_[1]);
      char byte;
      while (::read(pipe_[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(pipe_[0]);
  }
  ~LiveProcess() {
    ::close(pipe_[1]);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  int pipe_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// The id of a process that has ended and been reaped.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

class UucpLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/pagedial-locks.XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder = name;
    // Like /run/lock: everyone may make lock files, and remove only their own.
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  }
  void TearDown() override {
    ::chmod(folder.c_str(), 0755);
    fs::remove_all(folder);
  }
  std::string lock_path() const { return folder + "/LCK..ttyS7"; }

  std::string folder;
  const std::string device = "/dev/ttyS7";
};

TEST(UucpLockFormat, HdbTextAndTheFormsReadBack) {
  EXPECT_EQ(host::uucp_lock_text(1234), "      1234\n");
  int binary = 4321;
  const struct {
    std::string content;
    long pid;
  } cases[] = {
      {"      1234\n", 1234},
      {"1234\n", 1234},
      {"  77 picocom\n", 77},  // some programs add their name
      {"2147483647\n", 2147483647},
      {std::string(reinterpret_cast<const char*>(&binary), sizeof binary), 4321},
      {"2147483648\n", 0},  // no process id is that large
      {"12345678901\n", 0},
      {"", 0},
      {"\n", 0},
      {"     -12\n", 0},
      {"12x\n", 0},
      {std::string(4, '\0'), 0},
      {std::string(54, ' ') + "1234567890", 1234567890},  // 64 bytes, the most a lock file has
      {std::string(63, ' ') + "95\n", 0},  // longer: read to 64 bytes it would name 9
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    EXPECT_EQ(host::uucp_lock_pid(c.content), c.pid);
  }
}

TEST(UucpLockFormat, ALinkIsLockedByItsOwnNameAndItsDevicesName) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string device = ::ttyname(slave);
  char name[] = "/tmp/pagedial-link.XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string link = std::string(name) + "/modem";
  ASSERT_EQ(::symlink(device.c_str(), link.c_str()), 0);
  const std::string number = device.substr(device.rfind('/') + 1);
  EXPECT_EQ(host::uucp_lock_names(link),
            (std::vector<std::string>{"LCK..modem", "LCK.." + number}));
  EXPECT_EQ(host::uucp_lock_names(device), std::vector<std::string>{"LCK.." + number});
  EXPECT_EQ(host::uucp_lock_names("/dev/ttyUSB0-gone"),
            std::vector<std::string>{"LCK..ttyUSB0-gone"});
  fs::remove_all(name);
  ::close(master);
  ::close(slave);
}

TEST_F(UucpLockTest, AnOrdinaryUserMakesAWholeHdbFileAndRemovesItAgain) {
  EXPECT_EQ(host_test::as_unprivileged([&] {
              host::UucpLock lock;
              if (lock.take(folder, device) != Outcome::TAKEN) return "not taken: " + lock.why();
              struct stat info {};
              ::stat(lock_path().c_str(), &info);
              char mode[8];
              std::snprintf(mode, sizeof mode, "%o", info.st_mode & 0777);
              std::string seen = file_text(lock_path()) + mode;
              for (const auto& entry : fs::directory_iterator(folder)) {
                seen += " " + entry.path().filename().string();
              }
              lock.release();
              seen += fs::exists(lock_path()) ? " kept" : " removed";
              return seen == host::uucp_lock_text(::getpid()) + "644 LCK..ttyS7 removed"
                         ? std::string("ok")
                         : seen;
            }),
            "ok")
      << "the file names the process, everyone may read it (0644), no temporary file is left";
}

TEST_F(UucpLockTest, ALiveHolderIsHonouredAndItsFileLeftAlone) {
  const LiveProcess other;
  const std::string content = host::uucp_lock_text(other.pid());
  write_file(lock_path(), content);
  host::UucpLock lock;
  EXPECT_EQ(lock.take(folder, device), Outcome::HELD);
  EXPECT_EQ(lock.holder(), other.pid());
  EXPECT_EQ(lock.why(), lock_path());
  EXPECT_EQ(file_text(lock_path()), content);
  EXPECT_EQ(fs::directory_iterator(folder)->path(), lock_path()) << "nothing else left behind";

  // Its id after more blanks than a lock file has: not a dead process named by its first digits.
  const std::string padded = std::string(63, ' ') + std::to_string(other.pid()) + "\n";
  write_file(lock_path(), padded);
  EXPECT_EQ(lock.take(folder, device), Outcome::HELD);
  EXPECT_EQ(file_text(lock_path()), padded);
  // Nor when those first digits are a dead process's: the number goes on past 64 bytes.
  const std::string dead = std::to_string(dead_pid());
  const std::string cut = std::string(64 - dead.size(), ' ') + dead + "7\n";
  write_file(lock_path(), cut);
  EXPECT_EQ(lock.take(folder, device), Outcome::HELD);
  EXPECT_EQ(file_text(lock_path()), cut);

  // A holder of another user's, whom this user may not signal, is alive too.
  const std::string init = host::uucp_lock_text(1);
  write_file(lock_path(), init);
  EXPECT_EQ(host_test::as_unprivileged([&] {
              host::UucpLock as_user;
              return as_user.take(folder, device) == Outcome::HELD
                         ? std::to_string(as_user.holder())
                         : as_user.why();
            }),
            "1");
  EXPECT_EQ(file_text(lock_path()), init);
}

TEST_F(UucpLockTest, ThisProcessHoldingTheDeviceForAnotherPortIsAHolderToo) {
  host::UucpLock first;
  ASSERT_EQ(first.take(folder, device), Outcome::TAKEN) << first.why();
  host::UucpLock second;
  EXPECT_EQ(second.take(folder, device), Outcome::HELD);
  EXPECT_EQ(second.holder(), ::getpid());
  EXPECT_TRUE(fs::exists(lock_path())) << "the refused one removed the first one's file";
  first.release();
  EXPECT_FALSE(fs::exists(lock_path()));
  // A file naming this process that no lock of it made was left by an earlier process of the id.
  write_file(lock_path(), host::uucp_lock_text(::getpid()));
  EXPECT_EQ(second.take(folder, device), Outcome::TAKEN) << second.why();
}

TEST_F(UucpLockTest, StaleLocksAreRemovedAndTaken) {
  const auto old = [&] {
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 60, 0}};
    ::utimensat(AT_FDCWD, lock_path().c_str(), times, 0);
  };
  const struct {
    const char* what;
    std::string content;
    bool aged;
  } cases[] = {
      {"a dead process", host::uucp_lock_text(dead_pid()), false},
      {"a dead process, binary",
       [] {
         const int pid = dead_pid();
         return std::string(reinterpret_cast<const char*>(&pid), sizeof pid);
       }(),
       false},
      {"no process, long ago", "garbage\n", true},
      {"empty, long ago", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(lock_path(), c.content);
    if (c.aged) old();
    host::UucpLock lock;
    EXPECT_EQ(lock.take(folder, device), Outcome::TAKEN) << lock.why();
    EXPECT_EQ(file_text(lock_path()), host::uucp_lock_text(::getpid()));
  }
  // Naming no process yet, and new: another program may be writing it.
  write_file(lock_path(), "");
  host::UucpLock lock;
  EXPECT_EQ(lock.take(folder, device), Outcome::HELD);
  EXPECT_EQ(lock.holder(), 0);
  EXPECT_EQ(file_text(lock_path()), "");
}

TEST_F(UucpLockTest, AStaleLockOfAnotherUserThatCannotBeRemovedIsSaid) {
  write_file(lock_path(), host::uucp_lock_text(dead_pid()));
  const std::string why = host_test::as_unprivileged([&] {
    host::UucpLock lock;
    return lock.take(folder, device) == Outcome::HELD ? lock.why() : "taken";
  });
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: run as root";
  EXPECT_EQ(why, lock_path() + " (a stale lock that cannot be removed: Operation not permitted)");
}

TEST_F(UucpLockTest, AFolderThatCannotBeWrittenIsSaidAndNothingIsLeft) {
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  EXPECT_EQ(host_test::as_unprivileged([&] {
              host::UucpLock lock;
              if (lock.take(folder, device) != Outcome::UNAVAILABLE) return std::string("taken");
              const std::string temporary = folder + "/LTMP." + std::to_string(::getpid());
              return lock.why() == "cannot make lock files in " + folder + " (" + temporary +
                                       ": Permission denied)"
                         ? std::string("said")
                         : lock.why();
            }),
            "said");
}

TEST_F(UucpLockTest, ASerialDeviceHeldByAnotherProgramsLockIsBusyAndOursIsFreedOnClose) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string path = ::ttyname(slave);
  const std::string lock = folder + "/LCK.." + path.substr(path.rfind('/') + 1);
  {
    const LiveProcess other;
    write_file(lock, host::uucp_lock_text(other.pid()));
    host::TtyDevice refused = host::open_tty_device(path, folder);
    EXPECT_EQ(refused.fd, -1);
    EXPECT_TRUE(refused.busy);
    EXPECT_EQ(refused.error, path + " is in use by another program (process " +
                                 std::to_string(other.pid()) + ", host_tests): lock file " + lock);
  }
  std::string error;
  host::LineOptions options;
  options.lock_folder = folder;
  auto line = host::open_line("tty:" + path, 1, options, error);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_NE(file_text(lock), host::uucp_lock_text(::getpid())) << "no lock before the port is used";
  EXPECT_TRUE(line->ready_to_send());
  EXPECT_EQ(file_text(lock), host::uucp_lock_text(::getpid())) << "the other's stale file replaced";
  line->close();
  EXPECT_FALSE(fs::exists(lock));
  ::close(master);
  ::close(slave);
}

// Two devices whose files have one name map to one lock file's name: a live lock file of that
// name holds this device unless its holder is seen to have the other device open and not this
// one; then this device goes by its other lock file (that of the device its link leads to).
TEST_F(UucpLockTest, ALockFileOfAnotherDeviceOfTheSameNameIsPassedOver) {
  const LiveProcess has_neither;
  int other_master = -1, other_slave = -1;
  ASSERT_EQ(::openpty(&other_master, &other_slave, nullptr, nullptr, nullptr), 0);
  const std::string other_device = ::ttyname(other_slave);
  const std::string shared_name = other_device.substr(other_device.rfind('/') + 1);
  const LiveProcess has_the_other;  // it has the other device open, as its lock's holder would
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string this_device = ::ttyname(slave);
  const LiveProcess has_this_one;  // it has this device open too
  // This device is reached through a link that has the other device's name.
  const std::string links = folder + "/links";
  fs::create_directory(links);
  const std::string link = links + "/" + shared_name;
  fs::create_symlink(this_device, link);
  const std::string shared_lock = folder + "/LCK.." + shared_name;
  const std::string own_lock = folder + "/LCK.." + this_device.substr(this_device.rfind('/') + 1);

  const struct {
    const char* what;
    pid_t holder;
    Outcome outcome;
  } cases[] = {
      {"the holder has the other device open", has_the_other.pid(), Outcome::TAKEN},
      {"the holder has this device open", has_this_one.pid(), Outcome::HELD},
      {"nothing tells which device the holder has", has_neither.pid(), Outcome::HELD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(shared_lock, host::uucp_lock_text(c.holder));
    host::UucpLock lock;
    EXPECT_EQ(lock.take(folder, link), c.outcome) << lock.why();
    EXPECT_EQ(file_text(shared_lock), host::uucp_lock_text(c.holder)) << "the other's is kept";
    if (c.outcome == Outcome::TAKEN) {
      EXPECT_EQ(file_text(own_lock), host::uucp_lock_text(::getpid()));
    } else {
      EXPECT_FALSE(fs::exists(own_lock));
      EXPECT_EQ(lock.holder(), c.holder);
    }
    lock.release();
    EXPECT_FALSE(fs::exists(own_lock));
    EXPECT_EQ(host::uucp_lock_holder(folder, link), c.outcome == Outcome::TAKEN ? 0 : c.holder)
        << "the holder named while waiting";
  }
  for (const int fd : {master, slave, other_master, other_slave}) ::close(fd);
}

}  // namespace
