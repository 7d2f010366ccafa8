// The gateway's spool: what a file of pages holds, who may read it, and that a kill at any step
// loses no acknowledged page and calls none twice except the one whose call was under way.
#include "host/serve/spool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SpoolFolder : public ::testing::Test {
 protected:
  SpoolFolder() {
    std::string pattern = (fs::temp_directory_path() / "spool-test-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    top = pattern;
    path = (top / "spool").string();
  }
  ~SpoolFolder() override { fs::remove_all(top); }

  // The file names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(path)) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // What a gateway started on the folder now would find.
  std::vector<host::SpooledPage> recovered() const {
    host::Spool spool;
    std::string error;
    EXPECT_TRUE(spool.open(path, error)) << error;
    std::vector<std::string> problems;
    auto pages = spool.recover(problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    return pages;
  }

  fs::path top;
  std::string path;
};

host::SpooledPage page_for(const std::string& contact) {
  host::SpooledPage page;
  page.contact = contact;
  page.from = "127.0.0.1:40000";
  return page;
}

TEST(SpoolFile, KeepsEveryByteAndRefusesWhatIsNotWhole) {
  host::SpooledPage page;
  page.id = 1234567;
  page.contact = "JOHN \"J\" SMITH";
  page.digits_given = true;
  page.digits = "123*#";
  page.not_before = 1798799400;
  page.accepted = 1798790000;
  page.from = "[::1]:5000";
  page.login = "nagios";
  page.caller_id = "5551234";
  page.subject = std::string("disk\r\nfull\0\x1b[2J\\", 16);
  const std::string text = host::page_file_text(page);
  host::SpooledPage back;
  ASSERT_TRUE(host::parse_page_file(text, back));
  EXPECT_EQ(back.id, page.id);
  EXPECT_EQ(back.contact, page.contact);
  EXPECT_TRUE(back.digits_given);
  EXPECT_EQ(back.digits, page.digits);
  EXPECT_EQ(back.not_before, page.not_before);
  EXPECT_EQ(back.accepted, page.accepted);
  EXPECT_EQ(back.from, page.from);
  EXPECT_EQ(back.login, page.login);
  EXPECT_EQ(back.caller_id, page.caller_id);
  EXPECT_EQ(back.subject, page.subject);
  // One line a field: what a client sent cannot start a line of its own.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);

  const struct {
    const char* what;
    std::string text;
  } broken[] = {
      {"cut before its end", text.substr(0, text.size() - 4)},
      {"cut inside a line", text.substr(0, text.size() / 2)},
      {"something after its end", text + "id 5\n"},
      {"no contact", "pagedial page 1\nid 5\nend\n"},
      {"a field this version does not know", "pagedial page 1\nid 5\ncontact \"A\"\nx 1\nend\n"},
      {"another file", "hello\n"},
      {"empty", ""},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.what);
    EXPECT_FALSE(host::parse_page_file(b.text, back));
  }

  // A round's file: its pages one after another, each whole, a subject's "end" line no end.
  host::SpooledPage second;
  second.id = 1234568;
  second.contact = "NIGHT";
  second.subject = "x\nend\n";
  std::vector<host::SpooledPage> round;
  ASSERT_TRUE(host::parse_pages_file(text + host::page_file_text(second), round));
  ASSERT_EQ(round.size(), 2u);
  EXPECT_EQ(round[0].contact, page.contact);
  EXPECT_EQ(round[1].contact, "NIGHT");
  EXPECT_EQ(round[1].subject, "x\nend\n");
  for (const std::string& bad : {std::string(), text + "pagedial page 1\nid 6\n", text + "\n"}) {
    EXPECT_FALSE(host::parse_pages_file(bad, round)) << bad;
  }
}

TEST_F(SpoolFolder, IsPrivateAndServedByOneGatewayAtATime) {
  fs::create_directory(path);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                            fs::perms::group_exec | fs::perms::others_exec);
  host::Spool spool;
  std::string error;
  ASSERT_TRUE(spool.open(path, error)) << error;
  std::vector<host::SpooledPage> pages = {page_for("A")};
  ASSERT_TRUE(spool.add(pages, error)) << error;
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_EQ(names().size(), 1u);
  ASSERT_EQ(::stat((fs::path(path) / names()[0]).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  host::Spool second;
  EXPECT_FALSE(second.open(path, error));
  EXPECT_NE(error.find("another pagedial serve"), std::string::npos) << error;

  const std::string link = (top / "link").string();
  fs::create_directory_symlink(path, link);
  host::Spool through_link;
  EXPECT_FALSE(through_link.open(link, error));
}

TEST_F(SpoolFolder, APageGoesFromQueuedToItsCallToGoneAndIsCalledAgainOnceAtMost) {
  std::string error;
  {
    host::Spool spool;
    ASSERT_TRUE(spool.open(path, error)) << error;
    std::vector<host::SpooledPage> pages = {page_for("A"), page_for("B")};
    ASSERT_TRUE(spool.add(pages, error)) << error;
    EXPECT_LT(pages[0].id, pages[1].id);
    ASSERT_TRUE(spool.start_call(pages[0], error)) << error;
  }  // the gateway stops with A's call under way
  std::vector<host::SpooledPage> found = recovered();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].contact, "A");
  EXPECT_EQ(found[0].calls_cut_off, 1);
  EXPECT_EQ(found[1].contact, "B");
  EXPECT_EQ(found[1].calls_cut_off, 0);
  {
    host::Spool spool;
    ASSERT_TRUE(spool.open(path, error)) << error;
    std::vector<std::string> problems;
    found = spool.recover(problems);
    ASSERT_TRUE(spool.start_call(found[0], error)) << error;  // A's second call
    ASSERT_TRUE(spool.start_call(found[1], error)) << error;
    ASSERT_TRUE(spool.finish(found[1], error)) << error;
    // A page accepted now comes after every page the folder held.
    std::vector<host::SpooledPage> later = {page_for("C")};
    ASSERT_TRUE(spool.add(later, error)) << error;
    EXPECT_GT(later[0].id, found[1].id);
  }  // stopped again in A's second call
  found = recovered();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].contact, "A");
  EXPECT_EQ(found[0].calls_cut_off, 2);
  EXPECT_EQ(found[1].contact, "C");
  host::Spool spool;
  ASSERT_TRUE(spool.open(path, error)) << error;
  std::vector<std::string> problems;
  found = spool.recover(problems);
  ASSERT_TRUE(spool.finish(found[0], error)) << error;
  ASSERT_TRUE(spool.finish(found[1], error)) << error;
  EXPECT_EQ(names(), std::vector<std::string>{});
}

TEST_F(SpoolFolder, EachChangeIsSyncedBeforeItIsToldDone) {
  using Step = host::SpoolStep;
  std::vector<Step> steps;
  host::Spool spool([&](Step what) {
    steps.push_back(what);
    return true;
  });
  std::string error;
  ASSERT_TRUE(spool.open(path, error)) << error;
  std::vector<host::SpooledPage> pages = {page_for("A"), page_for("B")};
  ASSERT_TRUE(spool.add(pages, error)) << error;
  ASSERT_TRUE(spool.start_call(pages[0], error)) << error;
  ASSERT_TRUE(spool.finish(pages[0], error)) << error;
  ASSERT_TRUE(spool.finish(pages[1], error)) << error;
  // Both pages in one file, whole and synced before it is named: one sync of the file and one of
  // the folder for the two. A page done is marked, and the last takes the file with it.
  EXPECT_EQ(steps,
            (std::vector<Step>{Step::CREATE, Step::WRITE, Step::SYNC_FILE, Step::NAME,
                               Step::SYNC_FOLDER, Step::START_CALL, Step::SYNC_FOLDER, Step::REMOVE,
                               Step::SYNC_FOLDER, Step::REMOVE, Step::SYNC_FOLDER}));
  EXPECT_EQ(names(), std::vector<std::string>{});
}

TEST_F(SpoolFolder, AFileThatIsNoPageIsLeftAndTold) {
  fs::create_directory(path);
  {
    std::FILE* f = std::fopen((fs::path(path) / "0000000000000007.pages").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("pagedial page 1\nid 7\ncontact \"A\"\n", f);  // cut short
    std::fclose(f);
  }
  host::Spool spool;
  std::string error;
  ASSERT_TRUE(spool.open(path, error)) << error;
  std::vector<std::string> problems;
  EXPECT_EQ(spool.recover(problems).size(), 0u);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("0000000000000007.pages"), std::string::npos) << problems[0];
  EXPECT_EQ(names(), std::vector<std::string>{"0000000000000007.pages"});
}

// A spool an earlier gateway left, a file a page: 5 queued, 6 in its call, 7 in its second.
TEST_F(SpoolFolder, TheFilesOfAnEarlierGatewayAreTakenOverAndTheirPagesKept) {
  fs::create_directory(path);
  const std::map<std::string, std::string> old = {{"0000000000000005.page", "A"},
                                                  {"0000000000000006.call", "B"},
                                                  {"0000000000000007.again", "C"}};
  for (const auto& [name, contact] : old) {
    host::SpooledPage page = page_for(contact);
    page.id = std::stoull(name.substr(0, 16));
    std::FILE* f = std::fopen((fs::path(path) / name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(host::page_file_text(page).c_str(), f);
    std::fclose(f);
  }
  for (int start = 0; start < 2; ++start) {  // and a second start finds them as the first left them
    SCOPED_TRACE(start);
    const std::vector<host::SpooledPage> found = recovered();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].contact, "A");
    EXPECT_EQ(found[0].calls_cut_off, 0);
    EXPECT_EQ(found[1].contact, "B");
    EXPECT_EQ(found[1].calls_cut_off, 1);
    EXPECT_EQ(found[2].contact, "C");
    EXPECT_EQ(found[2].calls_cut_off, 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"0000000000000005.pages", "0000000000000006.call",
                                                 "0000000000000006.pages", "0000000000000007.again",
                                                 "0000000000000007.pages"}));
  }
  EXPECT_EQ(fs::file_size(fs::path(path) / "0000000000000006.call"), 0u);
  host::Spool spool;
  std::string error;
  ASSERT_TRUE(spool.open(path, error)) << error;
  std::vector<std::string> problems;
  for (const host::SpooledPage& page : spool.recover(problems)) {
    ASSERT_TRUE(spool.finish(page, error)) << error;
  }
  EXPECT_EQ(names(), std::vector<std::string>{});
}

// A kill, as the hook throws it at the step it stands for: nothing after it runs.
struct Killed {};

// What a gateway does with three pages: B and C come in one round, A is called, its outcome
// logged and it is done, then C, whose round still holds B, then B's call starts. The maps say
// how far it got with each.
void run_gateway(host::Spool& spool, std::map<std::string, bool>& acknowledged,
                 std::map<std::string, bool>& logged, std::map<std::string, bool>& done,
                 bool& b_calling, bool& c_called) {
  std::string error;
  std::vector<host::SpooledPage> a = {page_for("A")};
  if (!spool.add(a, error)) return;
  acknowledged["A"] = true;
  std::vector<host::SpooledPage> bc = {page_for("B"), page_for("C")};
  if (!spool.add(bc, error)) return;
  acknowledged["B"] = acknowledged["C"] = true;
  if (!spool.start_call(a[0], error)) return;
  logged["A"] = true;
  if (!spool.finish(a[0], error)) return;
  done["A"] = true;
  c_called = true;  // from the start of its start: a kill in it may count as a call cut off
  if (!spool.start_call(bc[1], error)) return;
  logged["C"] = true;
  if (!spool.finish(bc[1], error)) return;
  done["C"] = true;
  if (!spool.start_call(bc[0], error)) return;
  b_calling = true;
}

TEST_F(SpoolFolder, AKillAtAnyStepLosesNoAcknowledgedPageAndRepeatsNoFinishedOne) {
  bool finished_run = false;
  for (int kill_at = 1; !finished_run; ++kill_at) {
    SCOPED_TRACE("killed at step " + std::to_string(kill_at));
    fs::remove_all(path);
    std::map<std::string, bool> acknowledged;
    std::map<std::string, bool> logged;
    std::map<std::string, bool> done;
    bool b_calling = false;
    bool c_called = false;
    int steps = 0;
    try {
      host::Spool spool([&](host::SpoolStep) {
        if (++steps == kill_at) throw Killed{};
        return true;
      });
      std::string error;
      ASSERT_TRUE(spool.open(path, error)) << error;
      run_gateway(spool, acknowledged, logged, done, b_calling, c_called);
      finished_run = true;
    } catch (const Killed&) {
    }
    std::map<std::string, int> copies;
    std::map<std::string, int> cut_off;
    for (const host::SpooledPage& page : recovered()) {
      ++copies[page.contact];
      cut_off[page.contact] = page.calls_cut_off;
    }
    for (const char* name : {"A", "B", "C"}) {
      SCOPED_TRACE(name);
      EXPECT_LE(copies[name], 1);
      if (acknowledged[name] && !logged[name]) {
        EXPECT_EQ(copies[name], 1);
      }
      if (done[name]) {
        EXPECT_EQ(copies[name], 0);
      }
    }
    if (b_calling) {
      EXPECT_EQ(cut_off["B"], 1);
    }
    if (!acknowledged["B"]) {
      EXPECT_EQ(cut_off["B"], 0);
    }
    if (!c_called) {
      EXPECT_EQ(cut_off["C"], 0);
    }
    // Nothing half-written stays behind a restart.
    for (const std::string& name : names()) {
      EXPECT_TRUE(name.ends_with(".pages") || name.ends_with(".call") || name.ends_with(".done"))
          << name;
    }
    ASSERT_LT(kill_at, 100);
  }
}

TEST_F(SpoolFolder, AFailedStepTellsTheErrorAndLeavesThePagesAsTheyWere) {
  bool added = false;
  for (int fail_at = 1; !added; ++fail_at) {
    SCOPED_TRACE("failed at step " + std::to_string(fail_at));
    fs::remove_all(path);
    int steps = 0;
    bool counting = true;
    host::Spool spool([&](host::SpoolStep) { return !counting || ++steps != fail_at; });
    std::string error;
    ASSERT_TRUE(spool.open(path, error)) << error;
    std::vector<host::SpooledPage> pages = {page_for("A"), page_for("B")};
    added = spool.add(pages, error);
    counting = false;
    if (!added) {
      EXPECT_NE(error.find(path), std::string::npos) << error;
      EXPECT_EQ(names(), std::vector<std::string>{});
    }
    // The spool goes on: the next transaction is taken, and a failed start leaves it queued.
    std::vector<host::SpooledPage> next = {page_for("C")};
    ASSERT_TRUE(spool.add(next, error)) << error;
    ASSERT_LT(fail_at, 100);
  }
  int steps = 0;
  host::Spool spool(
      [&](host::SpoolStep what) { return what != host::SpoolStep::START_CALL || ++steps > 1; });
  std::string error;
  fs::remove_all(path);
  ASSERT_TRUE(spool.open(path, error)) << error;
  std::vector<host::SpooledPage> pages = {page_for("A")};
  ASSERT_TRUE(spool.add(pages, error)) << error;
  EXPECT_FALSE(spool.start_call(pages[0], error));
  ASSERT_EQ(names().size(), 1u);
  EXPECT_TRUE(names()[0].ends_with(".pages"));
  EXPECT_TRUE(spool.start_call(pages[0], error)) << error;
  ASSERT_EQ(names().size(), 2u);
  EXPECT_TRUE(names()[0].ends_with(".call"));
}

}  // namespace
