// Links in folders others may write: followed only when they belong to the user or to the
// folder's owner, whichever way the program opens a file to read, write or edit it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/host/child_check.h"
#include "tests/sim/sim_pc.h"

namespace {

namespace fs = std::filesystem;

uid_t uid_of(const char* user) {
  const passwd* entry = getpwnam(user);
  return entry ? entry->pw_uid : static_cast<uid_t>(-1);
}

// A folder of `mode` owned by `owner`, holding calls.log, a link to ../victim.txt owned by
// `link_owner` (through a second link, "hop", of `hop_owner` when that is given).
void plant(const fs::path& folder, mode_t mode, uid_t owner, uid_t link_owner,
           uid_t hop_owner = static_cast<uid_t>(-1)) {
  fs::create_directory(folder);
  ASSERT_EQ(chown(folder.c_str(), owner, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chmod(folder.c_str(), mode), 0);
  const fs::path link = folder / "calls.log";
  if (hop_owner == static_cast<uid_t>(-1)) {
    fs::create_symlink("../victim.txt", link);
  } else {
    fs::create_symlink("hop", link);
    fs::create_symlink("../victim.txt", folder / "hop");
    ASSERT_EQ(lchown((folder / "hop").c_str(), hop_owner, static_cast<gid_t>(-1)), 0);
  }
  ASSERT_EQ(lchown(link.c_str(), link_owner, static_cast<gid_t>(-1)), 0);
}

// Appends a line through `path` as a log is written: "written", or why it was not.
std::string append_through(const std::string& path) {
  std::string why;
  const int fd = open_to_write(path, O_WRONLY | O_APPEND | O_CREAT, 0644, why);
  if (fd < 0) return (errno == FILE_LINK_REFUSED ? "refused: " : "failed: ") + why;
  const bool whole = write(fd, "line\n", 5) == 5;
  close(fd);
  return whole ? "written" : "short";
}

TEST(SharedFolderLinks, AreFollowedOnlyWhenTheUserOrTheFolderOwnerMadeThem) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's link takes root";
  const uid_t nobody = uid_of("nobody"), daemon = uid_of("daemon");
  ASSERT_NE(nobody, static_cast<uid_t>(-1));
  ASSERT_NE(daemon, static_cast<uid_t>(-1));
  const auto refused_as = [](const std::string& link, const char* owner) {
    return "refused: " + link + " is a symbolic link of " + owner + " (uid " +
           std::to_string(uid_of(owner)) + ") in a folder others may write, not followed";
  };
  const struct {
    const char* what;
    mode_t mode;
    uid_t folder_owner, link_owner, hop_owner;
    bool as_nobody;
    const char* refused_owner;  // nullptr: followed
    const char* refused_link;
  } cases[] = {
      {"sticky, another's link", 01777, 0, nobody, uid_t(-1), false, "nobody", "calls.log"},
      {"group-writable, another's link", 0775, 0, nobody, uid_t(-1), false, "nobody", "calls.log"},
      {"writable by all, not sticky", 0777, 0, nobody, uid_t(-1), false, "nobody", "calls.log"},
      {"only its owner writes it", 0755, 0, nobody, uid_t(-1), false, nullptr, nullptr},
      {"sticky, the user's own link", 01777, 0, 0, uid_t(-1), false, nullptr, nullptr},
      {"sticky, the folder owner's link", 01777, nobody, nobody, uid_t(-1), false, nullptr,
       nullptr},
      {"own link to another's", 01777, 0, 0, nobody, false, "nobody", "hop"},
      {"as a user: another's link", 01777, 0, daemon, uid_t(-1), true, "daemon", "calls.log"},
      {"as a user: root's, who owns the folder", 01777, 0, 0, uid_t(-1), true, nullptr, nullptr},
      {"as a user: the user's own", 01777, 0, nobody, uid_t(-1), true, nullptr, nullptr},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimFiles files;
    ASSERT_EQ(chmod(files.directory().c_str(), 0755), 0);
    files.write("victim.txt", "private\n");
    ASSERT_EQ(chmod(files.path("victim.txt").c_str(), 0666), 0);
    const fs::path folder = files.path("shared" + std::to_string(++row));
    plant(folder, c.mode, c.folder_owner, c.link_owner, c.hop_owner);
    const std::string path = (folder / "calls.log").string();
    const std::string answer =
        c.as_nobody
            ? host_test::in_child([&] { return append_through(path); }, {.unprivileged = true})
            : append_through(path);
    if (c.refused_owner) {
      EXPECT_EQ(answer, refused_as((folder / c.refused_link).string(), c.refused_owner));
      EXPECT_EQ(files.read("victim.txt"), "private\n");
    } else {
      EXPECT_EQ(answer, "written");
      EXPECT_EQ(files.read("victim.txt"), "private\nline\n");
    }
  }
}

// The list opened for editing, and a file written beside it to take its place, go through the
// same rule: neither touches the file another user's link leads to.
TEST(SharedFolderLinks, NeitherAnEditNorAReplacementGoesThroughAnothersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's link takes root";
  sim::SimPc pc;
  pc.files.write("victim.txt", "private\n");
  plant(pc.files.path("shared"), 01777, 0, uid_of("nobody"));
  const std::string link = pc.files.path("shared/calls.log").string();
  pc.run([&] {
    EXPECT_EQ(file_open("shared/calls.log", "r+b"), nullptr);
    EXPECT_EQ(file_last_error(), FILE_LINK_REFUSED);
    EXPECT_EQ(
        std::string(file_error_text(file_last_error())).rfind(link + " is a symbolic link", 0), 0u);
    EXPECT_EQ(file_create_beside("shared/calls.log"), nullptr);
    EXPECT_EQ(file_last_error(), FILE_LINK_REFUSED);
    return 0;
  });
  EXPECT_EQ(pc.files.read("victim.txt"), "private\n");
  EXPECT_EQ(pc.files.names(), (std::vector<std::string>{"shared", "victim.txt"}));
  EXPECT_TRUE(fs::is_symlink(pc.files.path("shared/calls.log")));
}

// A read goes by the rule too: another's link in a shared folder could hand a page a list, or a
// modem's port, of its own. The user's own link there is read.
TEST(SharedFolderLinks, AReadGoesThroughNoOtherUsersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's link takes root";
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "the user's own link" : "another's link");
    sim::SimPc pc;
    pc.files.write("victim.txt", "the planted contents\n");
    plant(pc.files.path("shared"), 01777, 0, own ? 0 : uid_of("nobody"));
    const std::string link = pc.files.path("shared/calls.log").string();
    std::string read;
    pc.run([&] {
      DosFile* file = file_open("shared/calls.log", "rb");
      if (!file) {
        read = file_last_error() == FILE_LINK_REFUSED ? file_error_text(file_last_error()) : "?";
        return 0;
      }
      char text[64] = {};
      read.assign(text, file_read(text, sizeof text, file));
      file_close(file);
      return 0;
    });
    EXPECT_EQ(read, own ? "the planted contents\n"
                        : link + " is a symbolic link of nobody (uid " +
                              std::to_string(uid_of("nobody")) +
                              ") in a folder others may write, not followed");
  }
}

}  // namespace
