// UUCP lock files as other programs leave them, arbitrary bytes in LCK..NAME: reading one never
// traps, a process id read is one the system could have, and taking the device either replaces a
// stale file whole with this process's own or leaves the holder's file as it was.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/common/uucp_lock.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One folder for the whole run, made on first use.
const std::string& lock_folder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    static std::string name =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/pagedial-fuzz-locks.XXXXXX";
    if (!::mkdtemp(name.data())) return std::string();
    std::atexit([] { ::rmdir(name.c_str()); });
    return name;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  const long pid = host::uucp_lock_pid(content);
  FUZZ_CHECK(pid >= 0 && pid <= INT_MAX);
  if (lock_folder().empty() || size > 256) return 0;
  const std::string path = lock_folder() + "/LCK..ttyFUZZ";
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << content; }
  host::UucpLock lock;
  const host::UucpLock::Outcome outcome = lock.take(lock_folder(), "/dev/ttyFUZZ");
  const std::string after = read_all(path);
  if (outcome == host::UucpLock::Outcome::TAKEN) {
    FUZZ_CHECK(after == host::uucp_lock_text(::getpid()));             // written whole
    FUZZ_CHECK(pid == 0 || pid == ::getpid() || ::kill(pid, 0) != 0);  // no live holder's
    lock.release();
    FUZZ_CHECK(::access(path.c_str(), F_OK) != 0);
  } else {
    FUZZ_CHECK(outcome == host::UucpLock::Outcome::HELD);  // the folder can be written
    FUZZ_CHECK(after == content);
    ::unlink(path.c_str());
  }
  return 0;
}
