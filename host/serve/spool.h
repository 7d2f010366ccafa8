// The gateway's queue on disk, in a folder only its owner can read. The pages a round of SENDs
// brought are one file, written whole, synced and named, then the folder synced, before anyone
// is told they were accepted: one flush of the disk for the whole round, however many pages it
// holds. Each page's progress is an empty file beside it, made and synced with the folder before
// the step it stands for, so that after a crash or a kill -9 the pages not yet called are called,
// one that was mid-call is called again once (and says so), and no other goes out twice.
//   FIRST.pages  the pages of one round, FIRST the id of the first of them
//   ID.call      that page's call has started
//   ID.again     its second call has started, the first having been cut off
//   ID.done      its outcome is logged; a file of pages all done is removed with its marks
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace host {

struct SpooledPage {
  uint64_t id = 0;  // unique in the folder, increasing in the order pages were named (PAGEr)
  std::string contact;
  bool digits_given = false;
  std::string digits;
  int64_t not_before = 0;  // seconds since the epoch; 0 for at once
  int64_t accepted = 0;    // seconds since the epoch
  std::string from;        // the client's address and port
  std::string login;       // what the client said of itself, for the log
  std::string caller_id;
  std::string subject;
  int calls_cut_off = 0;  // calls of it under way when an earlier gateway stopped
};

// The steps that change the folder, in the order a page meets them; a test's hook may fail one
// (or throw, as a kill would stop the gateway there).
enum class SpoolStep { CREATE, WRITE, SYNC_FILE, NAME, SYNC_FOLDER, START_CALL, REMOVE };
using SpoolHook = std::function<bool(SpoolStep)>;

// The bytes of a page's file, and back; false when `text` is no page.
std::string page_file_text(const SpooledPage& page);
bool parse_page_file(const std::string& text, SpooledPage& page);
// A file of pages, one after another; false when `text` is not wholly that.
bool parse_pages_file(const std::string& text, std::vector<SpooledPage>& pages);

class Spool {
 public:
  explicit Spool(SpoolHook hook = {}) : hook_(std::move(hook)) {}
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool();

  // Opens (or makes) the folder, private to its owner, and holds it so that no second gateway
  // serves it. False with a message naming the folder.
  bool open(const std::string& path, std::string& error);
  // The pages an earlier run left, in the order they were accepted, with how many of their calls
  // were cut off. A file that is no page is left as it is and told in `problems`.
  std::vector<SpooledPage> recover(std::vector<std::string>& problems);
  // A new id, unique in the folder and above every earlier one, for a page told it before it is
  // added.
  uint64_t reserve_id();
  // Gives each page without one an id and writes them all durably, as one batch; false (and
  // nothing added) on a failure.
  bool add(std::vector<SpooledPage>& pages, std::string& error);
  // The page's call starts; durable before the call begins. A page cut off before is marked as on
  // its second call, after which it is never called again.
  bool start_call(const SpooledPage& page, std::string& error);
  // The page's outcome has been logged: it leaves the queue (its file with the last of its round).
  bool finish(const SpooledPage& page, std::string& error);

  const std::string& path() const { return path_; }

 private:
  // The pages of one file, by the id of its first.
  struct Round {
    std::vector<uint64_t> ids;
    size_t left = 0;  // not yet done
  };

  bool sync_folder(std::string& error);
  // Writes `text` as the file `name`: whole and synced before it is named, then the folder synced.
  bool write_file(const std::string& name, const std::string& text, std::string& error);
  // A file an earlier gateway's spool left, made one of this one's; `name` the file it is now, and
  // `written` a file of pages made for it. Whether the folder changed.
  bool take_over_old_file(std::string& name, std::string& written,
                          std::vector<std::string>& problems);
  bool step(SpoolStep what);
  bool make_mark(const std::string& name);
  // Removes a round's file, then its pages' marks.
  bool remove_round(uint64_t first, const Round& round);

  SpoolHook hook_;
  std::string path_;
  int folder_fd_ = -1;
  uint64_t last_id_ = 0;
  std::map<uint64_t, Round> rounds_;
  std::unordered_map<uint64_t, uint64_t> round_of_;  // a page's id: the first id of its round
};

}  // namespace host
