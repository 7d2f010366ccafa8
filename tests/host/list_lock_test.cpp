// One editor per list: the lock a second editor is refused by, for root and ordinary users.
#include "host/list_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/host/unprivileged.h"
#include "tests/sim/sim_pc.h"

namespace {

// Two editors taking the lock in `folder` as an ordinary user: "refused" when the second is.
std::string two_editors_as_an_ordinary_user(const std::string& folder) {
  return host_test::as_unprivileged([&] {
    host::ListLock first;
    host::ListLock second;
    std::string why;
    if (!first.take(folder, why)) return "first: " + why;
    if (second.take(folder, why)) return std::string("the second editor was let in");
    return why.find("being edited") != std::string::npos ? std::string("refused") : why;
  });
}

TEST(ListLock, ASecondEditorIsRefusedWithTheHoldersProcessUntilTheFirstEnds) {
  sim::SimFiles files;
  const std::string folder = files.directory().string();
  std::string error;
  auto first = std::make_unique<host::ListLock>();
  ASSERT_TRUE(first->take(folder, error)) << error;
  host::ListLock second;
  EXPECT_FALSE(second.take(folder, error));
  EXPECT_NE(error.find("PHONE.DAT is being edited by another pagedial (process " +
                       std::to_string(::getpid()) + ")"),
            std::string::npos)
      << error;
  EXPECT_FALSE(files.exists("PHONE.DAT")) << "the list is left to the editor to create";
  first.reset();
  EXPECT_TRUE(second.take(folder, error)) << error;
}

TEST(ListLock, AnOrdinaryUserLocksALockFileAnotherUserMade) {
  sim::SimFiles files;
  const std::string folder = files.directory().string();
  std::string error;
  {
    host::ListLock made;  // as the user who ran pagedial here first (root in the tests)
    ASSERT_TRUE(made.take(folder, error)) << error;
  }
  ::chmod(folder.c_str(), 0755);  // nobody may read the folder but not write to it
  const std::string answer = two_editors_as_an_ordinary_user(folder);
  EXPECT_EQ(answer, "refused");
}

TEST(ListLock, AFolderWithoutTheLockFileAndNoRightToMakeItLocksTheListItself) {
  sim::SimFiles files;
  const std::string folder = files.directory().string();
  files.write("PHONE.DAT", "");
  ::chmod(files.path("PHONE.DAT").c_str(), 0644);
  ::chmod(folder.c_str(), 0555);
  const std::string answer = two_editors_as_an_ordinary_user(folder);
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(answer, "refused");
  EXPECT_FALSE(files.exists(host::LIST_LOCK_FILE));
}

TEST(ListLock, ALockFileThatIsNoPlainFileIsRefusedWithoutWaiting) {
  sim::SimFiles files;
  const std::string folder = files.directory().string();
  std::string error;
  ASSERT_EQ(::mkfifo(files.path(host::LIST_LOCK_FILE).c_str(), 0644), 0);
  host::ListLock fifo;
  EXPECT_FALSE(fifo.take(folder, error));
  EXPECT_NE(error.find("is not a plain file"), std::string::npos) << error;

  files.remove(host::LIST_LOCK_FILE);
  std::filesystem::create_symlink(files.path("elsewhere"), files.path(host::LIST_LOCK_FILE));
  host::ListLock link;
  EXPECT_FALSE(link.take(folder, error));
  EXPECT_FALSE(files.exists("elsewhere")) << "nothing is made through a dangling link";
}

}  // namespace
