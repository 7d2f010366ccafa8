// DOS file streams: injected faults fail exactly the operation they are armed for, and offsets
// and lengths go past 4 GiB.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "tests/sim/sim_pc.h"

namespace {

// One operation of each kind a fault can be armed for; true when it succeeded.
struct FaultCase {
  pc::Fault kind;
  const char* what;
  std::function<bool(DosFile*)> attempt;
};

const FaultCase FAULT_CASES[] = {
    {pc::Fault::OPEN, "open",
     [](DosFile*) {
       DosFile* file = file_open("data.txt", "rb");
       if (file) file_close(file);
       return file != nullptr;
     }},
    {pc::Fault::READ, "read",
     [](DosFile* file) {
       char buffer[4];
       file_rewind(file);
       return file_read(buffer, 4, file) == 4;
     }},
    {pc::Fault::READ, "read a line",
     [](DosFile* file) {
       char buffer[16];
       file_rewind(file);
       return file_read_line(buffer, sizeof buffer, file) != nullptr;
     }},
    {pc::Fault::WRITE, "write",
     [](DosFile* file) {
       file_seek(file, 0, SEEK_END);
       return file_write("+", 1, file) == 1;
     }},
    {pc::Fault::FLUSH, "flush", [](DosFile* file) { return file_flush(file) == 0; }},
    {pc::Fault::FLUSH, "commit", [](DosFile* file) { return file_commit(file) == 0; }},
    {pc::Fault::RESIZE, "resize", [](DosFile* file) { return file_resize(file, 12) == 0; }},
    {pc::Fault::RENAME, "rename",
     [](DosFile*) { return file_rename("spare.txt", "spare.txt") == 0; }},
    {pc::Fault::ALLOC, "allocate",
     [](DosFile*) {
       void* block = mem_alloc(64);
       mem_free(block);
       return block != nullptr;
     }},
};

TEST(FileFaults, TheNthOperationFailsOnceOrFromThenOn) {
  for (const FaultCase& c : FAULT_CASES) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    pc.files.write("data.txt", "line one\nline two\n");
    pc.files.write("spare.txt", "x");
    pc.run([&] {
      auto& faults = pc::machine().faults();
      DosFile* file = file_open("data.txt", "r+b");
      EXPECT_NE(file, nullptr);
      faults.arm(c.kind, 2);
      EXPECT_TRUE(c.attempt(file));
      pc::machine().last_file_error = 0;
      EXPECT_FALSE(c.attempt(file)) << "the second fails";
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
  constexpr int64_t FAR_OFFSET = 5'000'000'000;
  sim::SimPc pc;
  pc.run([&] {
    DosFile* file = file_open("big.dat", "w+b");
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(file_seek(file, FAR_OFFSET, SEEK_SET), 0);
    EXPECT_EQ(file_write("Z", 1, file), 1u);
    EXPECT_EQ(file_tell(file), FAR_OFFSET + 1);
    EXPECT_EQ(file_length(file), FAR_OFFSET + 1);
    EXPECT_EQ(file_resize(file, FAR_OFFSET + 1000), 0);
    EXPECT_EQ(file_length(file), FAR_OFFSET + 1000);
    EXPECT_EQ(file_seek(file, -1000, SEEK_END), 0);
    EXPECT_EQ(file_tell(file), FAR_OFFSET);
    char byte = 0;
    EXPECT_EQ(file_read(&byte, 1, file), 1u);
    EXPECT_EQ(byte, 'Z');
    EXPECT_EQ(file_resize(file, 0), 0);
    file_close(file);
    return 0;
  });
}

TEST(Files, ADirectoryDoesNotOpenAsAFile) {
  sim::SimPc pc;
  std::filesystem::create_directory(pc.files.path("modem.dat"));
  pc.run([&] {
    EXPECT_EQ(file_open("modem.dat", "r"), nullptr);
    EXPECT_EQ(file_last_error(), EISDIR);
    return 0;
  });
}

}  // namespace
