// UUCP lock files, the convention serial programs on Linux share: a device is in use while the
// system's lock folder holds LCK..NAME (NAME the device's file name) naming a live process. The
// file holds the process id in the HDB form, ten characters right-aligned and a newline; one whose
// process is gone is stale and removed. Made whole under a temporary name and linked into place,
// so no other program ever reads half of one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// The system's lock folder: /var/lock, or /run/lock where /var/lock is missing.
std::string default_lock_folder();

// The names of the lock files for the device at `path`: LCK.. and its file name, and, when it is
// a link, LCK.. and the file name of the device it leads to, as programs given either name lock.
std::vector<std::string> uucp_lock_names(const std::string& path);

// The process id a lock file's bytes name: HDB text (blanks, digits, a newline) or the older
// binary form (a native int, four bytes); 0 when they name none, as more than 64 bytes do (no
// lock file's text is that long).
long uucp_lock_pid(std::string_view content);

// The HDB text for `pid`.
std::string uucp_lock_text(long pid);

// The live process that a lock file in `folder` names for the device at `path`; 0 for none.
long uucp_lock_holder(const std::string& folder, const std::string& path);

class UucpLock {
 public:
  enum class Outcome {
    TAKEN,        // every lock file is ours
    HELD,         // a live process holds one: holder() names it
    UNAVAILABLE,  // the folder cannot be written (or is missing): why() says so; none was made
  };

  UucpLock() = default;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;
  UucpLock(UucpLock&& other) noexcept;
  UucpLock& operator=(UucpLock&& other) noexcept;
  ~UucpLock() { release(); }

  // Takes the locks for the device at `device_path` in `folder`, removing stale ones on the way.
  // A live lock file whose name is another device's too (a link called ttyS0 beside /dev/ttyS0)
  // is passed over when its holder is seen to have that other device open and not this one.
  Outcome take(const std::string& folder, const std::string& device_path);
  // Removes the lock files this made (only while they still name this process).
  void release();

  bool held() const { return !made_.empty(); }
  // After HELD: the process that holds the device; 0 when its lock file could not be read.
  long holder() const { return holder_; }
  // After HELD or UNAVAILABLE: the lock file or folder, and why, for a message.
  const std::string& why() const { return why_; }

 private:
  std::vector<std::string> made_;  // the lock files made, in the order made
  long holder_ = 0;
  std::string why_;
};

// Removes every lock file this process still holds (async-signal-safe), for the fault handlers
// and exit, which may never reach release().
void remove_uucp_locks_now();

}  // namespace host
