// The machine's files kept in memory (platform/memory_files.h) answer every file call as the files
// of a folder do: each script of calls below, run on a machine whose files are in a folder and on
// one whose files are in memory, gives the same results, errors and files, also with every one of
// its calls failed in turn by an injected fault. (A second stream on a file sees what the first
// wrote once the first is closed: before that a disk's streams may still hold it in a buffer.)
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/machine.h"
#include "tests/sim/sim_pc.h"

namespace {

// What each call of a script returned, with the reason of each failure.
class Trace {
 public:
  template <typename T>
  T operator()(const char* what, T result) {
    out_ << what << " = " << result << " (" << pc::machine().last_file_error << ")\n";
    pc::machine().last_file_error = 0;
    return result;
  }
  // A call on `file`, which an earlier failure may have left without one.
  template <typename Call>
  void on(const char* what, DosFile* file, Call call) {
    if (file) {
      (*this)(what, call());
    } else {
      out_ << what << ": no file\n";
    }
  }
  DosFile* opened(const char* what, DosFile* file) {
    (*this)(what, file != nullptr);
    return file;
  }
  std::string read(DosFile* file, size_t size) {
    std::string bytes(size, '\0');
    bytes.resize((*this)("read", file ? file_read(bytes.data(), size, file) : 0));
    out_ << "  [" << bytes << "]\n";
    return bytes;
  }
  void write(DosFile* file, const std::string& bytes) {
    (*this)("write", file ? file_write(bytes.data(), bytes.size(), file) : 0);
  }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

struct Script {
  const char* what;
  std::function<void(Trace&)> run;
};

const Script SCRIPTS[] = {
    {"opening in every mode",
     [](Trace& t) {
       t.opened("r of a missing file", file_open("missing.dat", "rb"));
       t.opened("r+ of a missing file", file_open("missing.dat", "r+b"));
       t.opened("wx of a file that exists", file_open("list.dat", "wbx"));
       DosFile* reader = t.opened("r", file_open("list.dat", "rb"));
       t.write(reader, "no");
       DosFile* made = t.opened("wx of a new file", file_open("new.dat", "wbx"));
       t.write(made, "made");
       t.read(made, 2);
       t.on("close", made, [&] { return file_close(made); });
       DosFile* emptied = t.opened("w of a file open for reading", file_open("list.dat", "wb"));
       t.on("length seen by the reader", reader, [&] { return file_length(reader); });
       t.read(reader, 4);
       t.write(emptied, "fresh");
       t.on("close", emptied, [&] { return file_close(emptied); });
       DosFile* appender = t.opened("a", file_open("list.dat", "a+b"));
       t.on("seek to the start", appender, [&] { return file_seek(appender, 0, SEEK_SET); });
       t.write(appender, "+tail");
       t.on("tell", appender, [&] { return file_tell(appender); });
       t.on("rewind", appender, [&] { return (file_rewind(appender), 0); });
       t.read(appender, 20);
       t("bad mode", file_open("list.dat", "q") != nullptr);
     }},
    {"reading to the end and past it",
     [](Trace& t) {
       DosFile* reader = t.opened("r", file_open("list.dat", "rb"));
       t.read(reader, 4);
       t.read(reader, 20);
       t.read(reader, 1);
       DosFile* editor = t.opened("r+", file_open("list.dat", "r+b"));
       t.on("seek to the end", editor, [&] { return file_seek(editor, 0, SEEK_END); });
       t.write(editor, "more");
       t.on("close", editor, [&] { return file_close(editor); });
       t.read(reader, 4);  // the end stays until a seek
       t.on("seek nowhere", reader, [&] { return file_seek(reader, 0, SEEK_CUR); });
       t.read(reader, 4);
     }},
    {"seeking, and writing past the end",
     [](Trace& t) {
       DosFile* file = t.opened("r+", file_open("list.dat", "r+b"));
       t.on("seek past the end", file, [&] { return file_seek(file, 20, SEEK_SET); });
       t.on("tell", file, [&] { return file_tell(file); });
       t.write(file, "far");
       t.on("length", file, [&] { return file_length(file); });
       t.on("rewind", file, [&] { return (file_rewind(file), 0); });
       t.read(file, 30);
       t.on("seek back from the end", file, [&] { return file_seek(file, -3, SEEK_END); });
       t.read(file, 3);
       t.on("seek back from here", file, [&] { return file_seek(file, -10, SEEK_CUR); });
       t.on("tell", file, [&] { return file_tell(file); });
       t.on("seek before the start", file, [&] { return file_seek(file, -1, SEEK_SET); });
       t.on("tell", file, [&] { return file_tell(file); });
       t.on("seek from nowhere", file, [&] { return file_seek(file, 0, 7); });
     }},
    {"resizing",
     [](Trace& t) {
       DosFile* file = t.opened("r+", file_open("list.dat", "r+b"));
       t.on("seek", file, [&] { return file_seek(file, 6, SEEK_SET); });
       t.on("cut", file, [&] { return file_resize(file, 3); });
       t.on("tell", file, [&] { return file_tell(file); });
       t.write(file, "x");
       t.on("grow", file, [&] { return file_resize(file, 12); });
       t.on("length", file, [&] { return file_length(file); });
       t.on("to a negative length", file, [&] { return file_resize(file, -1); });
       DosFile* reader = t.opened("r", file_open("list.dat", "rb"));
       t.on("resize what is open for reading", reader, [&] { return file_resize(reader, 1); });
       t.read(reader, 20);
     }},
    {"replacing a file whole, and files that never take a name",
     [](Trace& t) {
       DosFile* old = t.opened("r+", file_open("list.dat", "r+b"));
       DosFile* fresh = t.opened("beside", file_create_beside("list.dat"));
       t.on("beside is not yet named", fresh, [&] { return file_still_named(fresh, "list.dat"); });
       t.write(fresh, "new contents");
       t.on("commit", fresh, [&] { return file_commit(fresh); });
       t.on("replace", fresh, [&] { return file_replace(fresh, "list.dat"); });
       t.on("the new one is named", fresh, [&] { return file_still_named(fresh, "list.dat"); });
       t.on("the old one is not", old, [&] { return file_still_named(old, "list.dat"); });
       t.read(old, 20);
       t.on("rewind", fresh, [&] { return (file_rewind(fresh), 0); });
       t.read(fresh, 20);
       DosFile* unwanted = t.opened("beside", file_create_beside("other.dat"));
       t.write(unwanted, "unwanted");
       if (unwanted) file_discard(unwanted);
       DosFile* scratch = t.opened("scratch", file_create_scratch("list.dat"));
       t.write(scratch, "work");
       t.on("rewind", scratch, [&] { return (file_rewind(scratch), 0); });
       t.read(scratch, 4);
       t.on("close", scratch, [&] { return file_close(scratch); });
       t("flush all", flush_all_files());
       DosFile* pending = t.opened("beside, left open", file_create_beside("pending.dat"));
       t.write(pending, "never in place");
     }},
};

// The trace of `script` and the files it leaves, with the `fault`th file call failed (0: none);
// empty when the script makes fewer calls.
std::string outcome(sim::SimPc& pc, const Script& script, uint32_t fault) {
  pc.files.write("list.dat", "old contents");
  Trace trace;
  pc.run([&] {
    if (fault > 0) pc::machine().faults().arm(pc::Fault::FILE_OPERATION, fault);
    script.run(trace);
    return 0;  // the files left open are closed as the program ends
  });
  if (fault > 0 && !pc.faults_at_end().fired(pc::Fault::FILE_OPERATION)) return "";
  std::string files;
  for (const std::string& name : pc.files.names()) {
    files += name + " [" + pc.files.read(name) + "]\n";
  }
  return trace.text() + files;
}

TEST(MemoryFiles, AnswerEveryFileCallAsTheFilesOfAFolder) {
  for (const Script& script : SCRIPTS) {
    for (uint32_t fault = 0;; ++fault) {
      SCOPED_TRACE(std::string(script.what) + ", failing file call " + std::to_string(fault));
      sim::SimPc on_disk;
      sim::SimPc in_memory(sim::IN_MEMORY);
      const std::string expected = outcome(on_disk, script, fault);
      EXPECT_EQ(outcome(in_memory, script, fault), expected);
      if (expected.empty()) break;
    }
  }
}

}  // namespace
