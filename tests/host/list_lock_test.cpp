// One editor per list: the lock a second editor is refused by, for root and ordinary users, on
// a list that the save and Ctrl-D replace by renaming a new file over it.
#include "host/commands/list_lock.h"
#include "host/common/lock_holder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/host/unprivileged.h"
#include "tests/sim/sim_pc.h"

namespace {

// "refused" when an editor in `folder` is turned away by the list's lock, "let in" when it gets
// the lock, or why it was refused otherwise.
std::string second_editor(const std::string& folder) {
  host::ListLock lock;
  std::string why;
  if (lock.take(folder, why)) return "let in";
  return why.find("; one editor per list") != std::string::npos ? "refused" : why;
}

// The same, as an ordinary user.
std::string second_editor_as_an_ordinary_user(const std::string& folder) {
  return host_test::as_unprivileged([&] { return second_editor(folder); });
}

// A new PHONE.DAT renamed over the old one, as the save and Ctrl-D put theirs in place.
void replace_the_list(const sim::SimFiles& files) {
  files.write(".PHONE.DAT.new", "NEW");
  ASSERT_EQ(std::rename(files.path(".PHONE.DAT.new").c_str(), files.path("PHONE.DAT").c_str()), 0);
}

// The holder is named as the system names it: here this test program, which is no pagedial (a
// real pagedial's refusal says "being edited by another pagedial", as the editing tests show).
TEST(ListLock, ASecondEditorIsRefusedWithTheHoldersProcessUntilTheFirstEnds) {
  sim::SimFiles files;
  const std::string folder = files.directory().string();
  std::string error;
  auto first = std::make_unique<host::ListLock>();
  ASSERT_TRUE(first->take(folder, error)) << error;
  host::ListLock second;
  EXPECT_FALSE(second.take(folder, error));
  EXPECT_NE(error.find("PHONE.DAT is locked by another program, not a pagedial editor (process " +
                       std::to_string(::getpid()) + ", " + host::process_name(::getpid()) + ")"),
            std::string::npos)
      << error;
  EXPECT_EQ(error.find("being edited by another pagedial"), std::string::npos) << error;
  EXPECT_FALSE(host::process_name(::getpid()).empty());
  EXPECT_TRUE(files.names().empty()) << "the list is left to the editor to create";
  first.reset();
  EXPECT_TRUE(second.take(folder, error)) << error;
}

// Another user's editor is refused whatever that user's umask made of the files, also once the
// first editor's save has put a new PHONE.DAT in place of the one it started with.
TEST(ListLock, AnotherUsersEditorIsRefusedBeforeAndAfterTheListIsReplaced) {
  sim::SimFiles files;
  const std::string folder = files.directory().string();
  files.write("PHONE.DAT", "");
  ::chmod(files.path("PHONE.DAT").c_str(), 0666);
  ::chmod(folder.c_str(), 01777);  // a folder every user may make and replace files in
  const mode_t mask = ::umask(077);
  host::ListLock first;
  std::string error;
  const bool taken = first.take(folder, error);
  ::umask(mask);
  ASSERT_TRUE(taken) << error;
  EXPECT_EQ(second_editor_as_an_ordinary_user(folder), "refused");
  replace_the_list(files);
  EXPECT_EQ(second_editor(folder), "refused");
  EXPECT_EQ(second_editor_as_an_ordinary_user(folder), "refused");
}

// A folder the editor may not write to is locked as any other; one it may enter but not read
// cannot be, so the list itself is, and without a list there is nothing to lock. Nothing is made.
TEST(ListLock, AFolderTheEditorCannotWriteToOrReadStillLocksItsList) {
  struct Case {
    const char* what;
    mode_t folder_mode;
    bool list;
    const char* second;
  };
  const Case cases[] = {
      {"a folder the editor may read but not write", 0555, true, "refused"},
      {"a folder the editor may enter but not read", 0111, true, "refused"},
      {"a folder it may enter but not read, without a list", 0111, false, "let in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimFiles files;
    const std::string folder = files.directory().string();
    if (c.list) files.write("PHONE.DAT", "");
    if (c.list) ::chmod(files.path("PHONE.DAT").c_str(), 0644);
    ::chmod(folder.c_str(), c.folder_mode);
    const std::string answer = host_test::as_unprivileged([&] {
      host::ListLock first;
      std::string why;
      if (!first.take(folder, why)) return "first: " + why;
      return second_editor(folder);
    });
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(answer, c.second);
    EXPECT_EQ(files.names().size(), c.list ? 1u : 0u);
  }
}

// Two folders whose PHONE.DAT leads to one file hold one list: the lock is where the file is, as
// the save and the sort write beside the link's target.
TEST(ListLock, FoldersLinkedToOneListShareItsLock) {
  sim::SimFiles shared;
  sim::SimFiles linked;
  shared.write("PHONE.DAT", "");
  std::filesystem::create_symlink(shared.path("PHONE.DAT"), linked.path("PHONE.DAT"));
  host::ListLock first;
  std::string error;
  ASSERT_TRUE(first.take(linked.directory().string(), error)) << error;
  EXPECT_EQ(second_editor(shared.directory().string()), "refused");
  replace_the_list(shared);
  EXPECT_EQ(second_editor(linked.directory().string()), "refused");

  sim::SimFiles dangling;
  std::filesystem::create_symlink(dangling.path("elsewhere"), dangling.path("PHONE.DAT"));
  host::ListLock own;
  EXPECT_TRUE(own.take(dangling.directory().string(), error)) << error;
  EXPECT_EQ(second_editor(dangling.directory().string()), "refused");
  EXPECT_FALSE(dangling.exists("elsewhere")) << "nothing is made through a dangling link";
}

// A list with a name in each of two folders is one list: an editor in either folder holds it.
TEST(ListLock, AListWithTwoNamesInTwoFoldersIsLockedAsOneFile) {
  sim::SimFiles mine;
  sim::SimFiles other;
  mine.write("PHONE.DAT", "");
  std::filesystem::create_hard_link(mine.path("PHONE.DAT"), other.path("PHONE.DAT"));
  ::chmod(mine.path("PHONE.DAT").c_str(), 0644);
  ::chmod(other.directory().c_str(), 0755);  // an ordinary user's editor may open it
  host::ListLock first;
  std::string error;
  ASSERT_TRUE(first.take(mine.directory().string(), error)) << error;
  EXPECT_EQ(second_editor(other.directory().string()), "refused");
  EXPECT_EQ(second_editor_as_an_ordinary_user(other.directory().string()), "refused");
}

}  // namespace
