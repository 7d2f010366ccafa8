// DOS file streams: injected faults fail exactly the operation they are armed for, and offsets
// and lengths go past 4 GiB.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/run.h"
#include "tests/sim/sim_pc.h"

namespace {

// One operation of each kind a fault can be armed for; true when it succeeded.
struct FaultCase {
  pc::Fault kind;
  const char* what;
  // Receives the stream the test holds open on data.txt. Attempts that need a stream of their own,
  // or none, ignore it. Each must be repeatable, because the test calls it several times on the
  // same files.
  std::function<bool(DosFile*)> attempt;
};

const FaultCase FAULT_CASES[] = {
    {pc::Fault::OPEN, "open",
     [](DosFile*) {
       // The stream opened here is closed again on success, so repeated attempts do not pile up
       // open files.
       DosFile* file = file_open("data.txt", "rb");
       if (file) file_close(file);
       return file != nullptr;
     }},
    {pc::Fault::READ, "read",
     [](DosFile* file) {
       char buffer[4];
       // Without the rewind, later attempts would start further on and could run out of data,
       // failing for a reason other than the fault.
       file_rewind(file);
       return file_read(buffer, 4, file) == 4;
     }},
    {pc::Fault::WRITE, "write",
     [](DosFile* file) {
       // Appends, so that the start of the file, which other attempts read, keeps its contents.
       file_seek(file, 0, SEEK_END);
       return file_write("+", 1, file) == 1;
     }},
    {pc::Fault::FLUSH, "flush", [](DosFile* file) { return file_flush(file) == 0; }},
    {pc::Fault::FLUSH, "commit", [](DosFile* file) { return file_commit(file) == 0; }},
    {pc::Fault::RESIZE, "resize", [](DosFile* file) { return file_resize(file, 12) == 0; }},
    {pc::Fault::RENAME, "replace",
     [](DosFile*) {
       // Goes through the whole sequence of create, replace and close. When the replace fails the
       // new file is still pending, so it is discarded rather than closed.
       DosFile* spare = file_create_beside("spare.txt");
       if (!spare) return false;
       if (file_replace(spare, "spare.txt") != 0) {
         file_discard(spare);
         return false;
       }
       file_close(spare);
       return true;
     }},
    {pc::Fault::FILE_OPERATION, "any operation: seek",
     [](DosFile* file) { return file_seek(file, 0, SEEK_SET) == 0; }},
    {pc::Fault::FILE_OPERATION, "any operation: tell",
     [](DosFile* file) { return file_tell(file) >= 0; }},
    {pc::Fault::FILE_OPERATION, "any operation: length",
     [](DosFile* file) { return file_length(file) > 0; }},
    {pc::Fault::ALLOC, "allocate",
     [](DosFile*) {
       void* block = mem_alloc(64);
       // Also reached with null when the allocation was made to fail; afterwards the pointer is
       // only compared, never followed.
       mem_free(block);
       return block != nullptr;
     }},
};

// Takes each operation through both ways of arming. With arm(kind, 2) the attempts go success,
// failure, success; with arm(kind, 1, true) all three fail until clear() is called. Each row gets
// a fresh machine, so no fault or file carries over to the next.
TEST(FileFaults, TheNthOperationFailsOnceOrFromThenOn) {
  for (const FaultCase& c : FAULT_CASES) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.files.write("data.txt", "line one\nline two\n");
    pc.files.write("spare.txt", "x");
    pc.run([&] {
      auto& faults = pc::machine().faults();
      // Opened before the fault is armed, so this open does not count towards the OPEN or
      // FILE_OPERATION total.
      DosFile* file = file_open("data.txt", "r+b");
      EXPECT_NE(file, nullptr);
      faults.arm(c.kind, 2);
      EXPECT_TRUE(c.attempt(file));
      // Reset so that a non-zero error after the next attempt must come from that attempt.
      pc::machine().last_file_error = 0;
      EXPECT_FALSE(c.attempt(file)) << "the second fails";
      // A failed allocation is no file operation, so no file error is expected from it.
      if (c.kind != pc::Fault::ALLOC) {
        EXPECT_NE(file_last_error(), 0);
      }
      EXPECT_TRUE(c.attempt(file)) << "and only that one";
      faults.arm(c.kind, 1, true);
      for (int i = 0; i < 3; ++i) EXPECT_FALSE(c.attempt(file)) << "persisting, attempt " << i;
      faults.clear();
      EXPECT_TRUE(c.attempt(file));
      file_close(file);
      return 0;
    });
  }
}

// Counts across different operations: the open is 1, the read 2, the seek 3, and the write, as
// number 4, fails. Arming again starts a new count, in which the second write is 1 and the close
// is 2. The final "xycd" shows that the failed write left the position at 0, where the next one
// then wrote.
TEST(FileFaults, EveryKindOfFileOperationCountsTowardsTheNth) {
  sim::SimPc pc;
  pc.files.write("data.txt", "abcd");
  pc.run([&] {
    pc::machine().faults().arm(pc::Fault::FILE_OPERATION, 4);
    DosFile* file = file_open("data.txt", "r+b");
    char buffer[4];
    EXPECT_EQ(file_read(buffer, 2, file), 2u);
    EXPECT_EQ(file_seek(file, 0, SEEK_SET), 0);
    EXPECT_EQ(file_write("xy", 2, file), 0u);
    EXPECT_TRUE(pc::machine().faults().fired(pc::Fault::FILE_OPERATION));
    pc::machine().faults().arm(pc::Fault::FILE_OPERATION, 2);
    EXPECT_EQ(file_write("xy", 2, file), 2u);
    EXPECT_EQ(file_close(file), -1);  // the stream is closed all the same
    EXPECT_TRUE(pc::machine().open_files.empty());
    return 0;
  });
  EXPECT_EQ(pc.files.read("data.txt"), "xycd");
}

// A file written beside another takes its place whole: a link stays a link to the new contents,
// the owner's permissions stay, a dangling link is replaced rather than written through, and a
// file that is no regular file is never replaced.
TEST(Files, ReplacingAFileWhole) {
  namespace fs = std::filesystem;
  sim::SimPc pc;
  const auto replace = [&pc](const char* name, const std::string& contents) {
    // Neither 0 nor -1, so a run that never reached file_replace() cannot pass for either outcome.
    int result = -2;
    pc.run([&] {
      DosFile* file = file_create_beside(name);
      EXPECT_NE(file, nullptr);
      file_write(contents.data(), contents.size(), file);
      result = file_replace(file, name);
      // A replaced file is closed as usual; one that was refused must be discarded, so that its
      // temporary file does not stay in the folder.
      if (result == 0) {
        file_close(file);
      } else {
        file_discard(file);
      }
      return 0;
    });
    return result;
  };
  pc.files.write("list.dat", "old");
  fs::permissions(pc.files.path("list.dat"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directory(pc.files.path("sub"));
  pc.files.write("sub/target.dat", "old");
  // The link's target is relative to the folder the link is in, so it names the file in sub.
  fs::create_symlink("sub/target.dat", pc.files.path("link.dat"));
  fs::create_symlink("nowhere.dat", pc.files.path("dangling.dat"));
  ASSERT_EQ(mkfifo(pc.files.path("fifo.dat").c_str(), 0600), 0);

  EXPECT_EQ(replace("list.dat", "new"), 0);
  EXPECT_EQ(pc.files.read("list.dat"), "new");
  EXPECT_EQ(fs::status(pc.files.path("list.dat")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(replace("link.dat", "new"), 0);
  EXPECT_TRUE(fs::is_symlink(pc.files.path("link.dat")));
  EXPECT_EQ(pc.files.read("sub/target.dat"), "new");
  EXPECT_EQ(replace("dangling.dat", "new"), 0);
  EXPECT_FALSE(fs::is_symlink(pc.files.path("dangling.dat")));
  EXPECT_FALSE(pc.files.exists("nowhere.dat"));
  EXPECT_EQ(pc.files.read("dangling.dat"), "new");
  EXPECT_EQ(replace("fifo.dat", "new"), -1);
  EXPECT_TRUE(fs::is_fifo(pc.files.path("fifo.dat")));
  // Counts list.dat, sub/target.dat, link.dat, dangling.dat and fifo.dat, which makes 5. The
  // folder sub is not counted, and the tests are joined with ||, so a link to a regular file adds
  // one, not two.
  size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(pc.files.directory())) {
    entries += entry.is_regular_file() || entry.is_symlink() || entry.is_fifo();
  }
  EXPECT_EQ(entries, 5u) << "a file written beside another was left behind";
}

// A program ended part-way (Ctrl-Break) makes no file call to clean up after itself: a file it
// was writing beside another is removed when it ends, one it has put in place stays.
TEST(Files, AFileWrittenBesideIsGoneWhenTheProgramEndsBeforeItIsInPlace) {
  // Runs the same program twice, once returning normally and once leaving through dos_exit() in
  // the middle, since both ways out must clean up.
  for (const bool broken_off : {false, true}) {
    SCOPED_TRACE(broken_off ? "ended by Ctrl-Break" : "returned with the file open");
    sim::SimPc pc;
    pc.files.write("list.dat", "old");
    pc.files.write("other.dat", "old");
    const int code = pc.run([&] {
      DosFile* done = file_create_beside("other.dat");
      file_write("new", 3, done);
      // Already in place when the program ends, so the clean-up must leave it alone even though
      // its stream is still open.
      EXPECT_EQ(file_replace(done, "other.dat"), 0);  // and left open
      DosFile* pending = file_create_beside("list.dat");
      file_write("half", 4, pending);
      if (broken_off) dos_exit(pc::BREAK_EXIT_CODE);
      return 0;
    });
    EXPECT_EQ(code, broken_off ? pc::BREAK_EXIT_CODE : 0);
    // The exact list of names also proves that no temporary file is left under any name.
    EXPECT_EQ(pc.files.names(), (std::vector<std::string>{"list.dat", "other.dat"}));
    EXPECT_EQ(pc.files.read("list.dat"), "old");
    EXPECT_EQ(pc.files.read("other.dat"), "new");
  }
}

// Looks at the file itself after the run, so that bytes which reached it despite the reported 0
// would show.
TEST(FileFaults, AFailedWriteWritesNothing) {
  sim::SimPc pc;
  pc.files.write("data.txt", "keep");
  pc.run([&] {
    DosFile* file = file_open("data.txt", "r+b");
    pc::machine().faults().arm(pc::Fault::WRITE, 1);
    EXPECT_EQ(file_write("lost", 4, file), 0u);
    file_close(file);
    return 0;
  });
  EXPECT_EQ(pc.files.read("data.txt"), "keep");
}

TEST(Files, OffsetsAndLengthsPastFourGibibytes) {
  // Above 2^32 = 4,294,967,296; cut to 32 bits it would become 705,032,704, and the checks on
  // position and length would fail.
  constexpr int64_t FAR_OFFSET = 5'000'000'000;
  sim::SimPc pc;
  pc.run([&] {
    DosFile* file = file_open("big.dat", "w+b");
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(file_seek(file, FAR_OFFSET, SEEK_SET), 0);
    EXPECT_EQ(file_write("Z", 1, file), 1u);
    EXPECT_EQ(file_tell(file), FAR_OFFSET + 1);
    EXPECT_EQ(file_length(file), FAR_OFFSET + 1);
    // Growing the file by 999 bytes past the Z puts the end at 5,000,001,000, so that a seek of
    // -1000 from the end lands on the Z at 5,000,000,000 again.
    EXPECT_EQ(file_resize(file, FAR_OFFSET + 1000), 0);
    EXPECT_EQ(file_length(file), FAR_OFFSET + 1000);
    EXPECT_EQ(file_seek(file, -1000, SEEK_END), 0);
    EXPECT_EQ(file_tell(file), FAR_OFFSET);
    char byte = 0;
    EXPECT_EQ(file_read(&byte, 1, file), 1u);
    EXPECT_EQ(byte, 'Z');
    // Shrinks the file back to nothing, covering a resize downwards from a length past 4 GiB.
    EXPECT_EQ(file_resize(file, 0), 0);
    file_close(file);
    return 0;
  });
}

// Tries every mode on every kind in NOT_FILES. An open that waited, as a plain open of a FIFO does
// for its other end, would show as a test that hangs.
TEST(Files, NothingButARegularFileOpensAndNoOpenWaits) {
  for (const sim::NotAFile kind : sim::NOT_FILES) {
    for (const char* mode : {"r", "rb", "r+b", "w", "wb", "w+b", "a", "wbx"}) {
      SCOPED_TRACE(std::string(sim::describe(kind)) + ", mode " + mode);
      sim::SimPc pc;
      pc.files.make(kind, "PHONE.DAT", "BOB\r\n");
      // Noted before the open and compared after it, so that a refused open which had removed or
      // replaced the entry is caught too.
      const auto type = pc.files.type("PHONE.DAT");
      pc.run([&] {
        DosFile* file = file_open("PHONE.DAT", mode);
        EXPECT_EQ(file, nullptr);
        if (file) file_close(file);
        return 0;
      });
      EXPECT_EQ(pc.files.type("PHONE.DAT"), type);
    }
  }
}

// Covers both harms of following a link: through "dangling" a writing mode would create
// missing.txt, and through "linked" it would empty kept.txt. Appending is refused as well, though
// it would not empty the file.
TEST(Files, NothingIsCreatedOrEmptiedThroughALink) {
  for (const char* mode : {"w", "wb", "w+b", "a", "wbx"}) {
    SCOPED_TRACE(mode);
    sim::SimPc pc;
    pc.files.write("kept.txt", "kept");
    std::filesystem::create_symlink("missing.txt", pc.files.path("dangling"));
    std::filesystem::create_symlink("kept.txt", pc.files.path("linked"));
    pc.run([&] {
      EXPECT_EQ(file_open("dangling", mode), nullptr);
      EXPECT_EQ(file_open("linked", mode), nullptr);
      return 0;
    });
    EXPECT_FALSE(pc.files.exists("missing.txt"));
    EXPECT_EQ(pc.files.read("kept.txt"), "kept");
  }
}

// A run that ended while it wrote a file with several names in place left the whole new
// contents in a copy beside it: the next run that opens the file for editing finishes the
// write; a copy of another user's is never taken.
TEST(Files, ACopyLeftWhileWritingInPlaceIsFinishedByTheNextEdit) {
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "the user's own copy" : "another user's copy");
    // Giving a file to another user needs root, so the second case is passed over for anyone else.
    if (!own && geteuid() != 0) continue;
    sim::SimPc pc;
    pc.files.write("list.dat", "OLD CONTENTS, PART WRITTEN");
    // The second name is what calls for writing in place: putting a new file under list.dat would
    // leave other.dat with the old contents.
    std::filesystem::create_hard_link(pc.files.path("list.dat"), pc.files.path("other.dat"));
    struct stat info {};
    // The copy's name is built from the device and inode of list.dat, so the file must exist
    // before the name can be made.
    ASSERT_EQ(stat(pc.files.path("list.dat").c_str(), &info), 0);
    char copy[96];
    // Both numbers are in hex without padding: device 0x801 and inode 0x2a would give
    // ".list.dat.801-2a.copy".
    std::snprintf(copy, sizeof copy, ".list.dat.%llx-%llx.copy",
                  static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    pc.files.write(copy, "NEW");
    if (!own) {
      // Any owner other than the one running the test would do; this branch runs only as root,
      // whose id is 0.
      ASSERT_EQ(chown(pc.files.path(copy).c_str(), 65534, 65534), 0);
    }
    pc.run([&] {
      // Opening for editing is enough to finish the write; the test itself writes nothing to the
      // stream.
      DosFile* file = file_open("list.dat", "r+b");
      EXPECT_NE(file, nullptr);
      if (file) file_close(file);
      return 0;
    });
    const std::string expected = own ? "NEW" : "OLD CONTENTS, PART WRITTEN";
    EXPECT_EQ(pc.files.read("list.dat"), expected);
    // Both names must show the same contents, which proves that the file was rewritten in place
    // and the hard link kept.
    EXPECT_EQ(pc.files.read("other.dat"), expected);
    // The user's own copy is removed once it has been used; the other user's is left where it was.
    EXPECT_EQ(pc.files.exists(copy), !own);
  }
}

// The same for a list in a folder that takes no new file, whose copy is in the user's folder of
// copies: the next edit finishes it, and a write there leaves the copy's folder empty.
TEST(Files, ACopyLeftInTheUsersFolderOfCopiesIsFinishedByTheNextEdit) {
  sim::SimPc pc;
  const std::filesystem::path copies = pc.files.path("state") / "pagedial";
  std::filesystem::create_directories(copies);
  std::filesystem::permissions(copies, std::filesystem::perms::owner_all);
  // Set before the run, so that the program looks for its copies under this test's own folder.
  setenv("XDG_STATE_HOME", pc.files.path("state").c_str(), 1);
  pc.files.write("list.dat", "OLD CONTENTS, PART WRITTEN");
  struct stat info {};
  ASSERT_EQ(stat(pc.files.path("list.dat").c_str(), &info), 0);
  char copy[96];
  std::snprintf(copy, sizeof copy, ".list.dat.%llx-%llx.copy",
                static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  pc.files.write("state/pagedial/" + std::string(copy), "NEW");
  pc.run([&] {
    DosFile* file = file_open("list.dat", "r+b");
    EXPECT_NE(file, nullptr);
    if (file) file_close(file);
    return 0;
  });
  // Taken out before the checks, because the environment belongs to the whole process and later
  // tests would see it.
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(pc.files.read("list.dat"), "NEW");
  EXPECT_TRUE(std::filesystem::is_empty(copies));
}

// A run killed (kill -9) while it writes a file beside another leaves nothing behind; files that
// older runs left, named as this user's made files are, go when the file is next written.
TEST(Files, NothingLeftBesideAFileOutlivesTheNextRun) {
  sim::SimPc pc;
  pc.files.write("list.dat", "old");
  // The kill has to hit a separate process. The child works in the same folder on disk, so the
  // parent can see what it left there.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pc.run([&] {
      DosFile* file = file_create_beside("list.dat");
      const std::string block(1 << 20, 'x');
      const bool written = file && file_write(block.data(), block.size(), file) == block.size();
      // SIGKILL cannot be caught, so no clean-up code runs in the child. It is sent only after the
      // whole 1 MiB block is written and committed; if anything fails first, the child exits with
      // 1 and the parent's check on the signal reports it.
      if (written && file_commit(file) == 0) ::kill(::getpid(), SIGKILL);
      return 0;
    });
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";
  EXPECT_EQ(pc.files.names(), (std::vector<std::string>{"list.dat"}));

  // Names of the form that gets removed: a dot, the name of the file being written, another dot
  // and 16 lower-case hex digits.
  const std::vector<std::string> ours = {".list.dat.0123456789abcdef",
                                         ".list.dat.fedcba9876543210"};
  // Near misses that must stay: one ends in g, which is no hex digit, one has only 4 digits, one
  // belongs to other.dat, and the last is the file itself.
  const std::vector<std::string> kept = {".list.dat.0123456789abcdeg", ".list.dat.0123",
                                         ".other.dat.0123456789abcdef", "list.dat"};
  for (const std::string& name : ours) pc.files.write(name, "half");
  for (const std::string& name : kept) pc.files.write(name, "kept");
  pc.run([&] {
    // Opening list.dat for editing already clears the leftovers, with no write needed.
    DosFile* file = file_open("list.dat", "r+b");
    EXPECT_NE(file, nullptr);
    if (file) file_close(file);
    return 0;
  });
  std::vector<std::string> left = kept;
  // Sorted because names() is compared in order, and the list above is not in that order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(pc.files.names(), left);
}

}  // namespace
