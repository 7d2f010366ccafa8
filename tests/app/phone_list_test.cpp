#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_sequence.h"
#include "app/phone_list.h"
#include "editor/editor.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/run.h"
#include "tests/host/unprivileged.h"
#include "tests/sim/golden.h"
#include "tests/sim/pagedial_run.h"
#include "tests/sim/records.h"
#include "tests/sim/sim_pc.h"
#include "tests/sim/stepped_faults.h"

namespace {

using sim::phone_record;

// Two contacts typed in lower case, the later name first: "zed" on record 1, "amy" on record 2.
void type_two_contacts(sim::SimPc& pc) {
  pc.type_text("zed");
  pc.type(sim::TAB);
  pc.type_text("555 0001");
  pc.type(sim::DOWN);  // appends record 2
  pc.type(sim::HOME);
  pc.type_text("amy");
  pc.type(sim::TAB);
  pc.type_text("555 0002");
  pc.type(sim::TAB);
  pc.type_text("3");
  pc.type(sim::TAB);
  pc.type_text("12#");
}

// Two contacts already in PHONE.DAT, in order.
const std::string ALICE_AND_BOB =
    phone_record("ALICE", "555 1234", "5", "123") + phone_record("BOB", "555 9876", "", "42#");

const std::string SORTED_CONTACTS =
    phone_record("AMY", "555 0002", "3", "12#") + phone_record("ZED", "555 0001");

TEST(PhoneList, TypedContactsAreStoredUpperCaseAndSortedByName) {
  sim::SimPc pc;
  type_two_contacts(pc);
  pc.type(sim::DOWN);  // the record limit: no third contact
  int bells_at_limit = -1;
  pc.checkpoint([&] {
    bells_at_limit = pc.bells;
    EXPECT_EQ(editor_state.cur_record, 2u);
    EXPECT_EQ(pc.files.read("PHONE.DAT").size(), 138u);
  });
  pc.type(sim::ESC);
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  EXPECT_EQ(bells_at_limit, 1);
  EXPECT_EQ(pc.files.read("PHONE.DAT"), SORTED_CONTACTS);
  EXPECT_EQ(pc.files.read("PHONE.DAT").size(), 138u);
  EXPECT_EQ(pc.keys_left(), 0u);
}

TEST(PhoneList, MouseClickLeavesAndSavesLikeEsc) {
  sim::SimPc pc;
  type_two_contacts(pc);
  pc.type(sim::TAB);  // ends the edit: clicks are looked for while the editor waits between keys
  pc.click(pc::MOUSE_LEFT, 15, 40);
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  EXPECT_EQ(pc.files.read("PHONE.DAT"), SORTED_CONTACTS);
}

TEST(PhoneList, WindowSitsBelowTheBannerAcrossTheScreen) {
  sim::SimPc pc;
  pc.files.write("PHONE.DAT", ALICE_AND_BOB);
  std::string screen;
  pc.checkpoint([&] { screen = sim::screen_with_attributes(pc); });
  pc.type(sim::ESC);
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  EXPECT_TRUE(sim::matches_golden("phone_list_under_banner", screen));
}

TEST(PhoneList, MonochromeDisplayTurnsZebraRowsOff) {
  sim::SimPc pc;
  pc.config.adapter = pc::VideoAdapter::VGA_MONO;
  pc.files.write("PHONE.DAT", ALICE_AND_BOB);
  std::string screen;
  pc.checkpoint([&] { screen = sim::screen_with_attributes(pc); });
  pc.type(sim::ESC);
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  EXPECT_EQ(opt_zebra, 0);
  EXPECT_TRUE(sim::matches_golden("phone_list_monochrome", screen));
}

TEST(PhoneList, F2PrintsTheRecordsFromTheCursorOn) {
  sim::SimPc pc;
  pc.files.write("PHONE.DAT", ALICE_AND_BOB);
  pc.type(sim::F2, sim::DOWN, sim::F2, sim::ESC);
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  const std::string alice =
      "ALICE          |555 1234                           |5 |123            |\r\n";
  const std::string bob =
      "BOB            |555 9876                           |  |42#            |\r\n";
  EXPECT_EQ(pc.printer, alice + bob + "\f" + bob + "\f");
}

TEST(PhoneList, BlankFirstRecordNeverMakesTheSecondLandTwice) {
  for (const bool move_down : {false, true}) {
    SCOPED_TRACE(move_down);
    sim::SimPc pc;
    const std::string file = phone_record("") + phone_record("BOB", "555");
    pc.files.write("PHONE.DAT", file);
    if (move_down) pc.type(sim::DOWN);
    pc.type(sim::ESC);
    EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
    EXPECT_EQ(pc.files.read("PHONE.DAT"), file);  // blanks sort before "BOB"
  }
}

// The sort looks at the name alone: contacts of the same name keep their order, whatever their
// numbers.
TEST(PhoneList, ContactsOfTheSameNameKeepTheirOrder) {
  sim::SimPc pc;
  const std::string file = phone_record("AMY", "9") + phone_record("AMY", "1");
  pc.files.write("PHONE.DAT", file);
  pc.type(sim::ESC);
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  EXPECT_EQ(pc.files.read("PHONE.DAT"), file);
}

// A contact left blank is never followed by another: moving down from it past the end rings the
// bell and adds nothing.
TEST(PhoneList, NoMovingPastABlankLastContact) {
  for (const sim::Key& key : {sim::DOWN, sim::PGDN}) {
    SCOPED_TRACE(key.stroke.scan);
    sim::SimPc pc;
    pc.type(key);
    uint32_t record = 0;
    size_t length = 0;
    pc.checkpoint([&] {
      record = editor_state.cur_record;
      length = pc.files.read("PHONE.DAT").size();
    });
    pc.type(sim::ESC);
    EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
    EXPECT_EQ(pc.bells, 1);
    EXPECT_EQ(record, 1u);
    EXPECT_EQ(length, 69u);
    EXPECT_EQ(pc.files.read("PHONE.DAT"), "");
  }
}

TEST(PhoneList, WhatFollowsTheLastRecordStaysLastAndUnchangedRunAfterRun) {
  struct Case {
    const char* what;
    std::string records;  // as they are stored once sorted
    std::string tail;
  };
  std::string with_line_feed = phone_record("ZED", "555 0001");
  with_line_feed[20] = '\n';
  const std::string blank = phone_record("");
  const Case cases[] = {
      {"a DOS end-of-file byte", SORTED_CONTACTS, "\x1A"},
      {"a stray line feed", SORTED_CONTACTS, "\n"},
      {"a name without its record", SORTED_CONTACTS, "ADA"},
      {"a 22-byte partial record", SORTED_CONTACTS, phone_record("ADA", "555 7").substr(0, 22)},
      {"a 67-byte partial record", SORTED_CONTACTS, phone_record("ADA", "555 7").substr(0, 67)},
      {"a blank record before a partial one", blank + phone_record("ZED", "555 0001"), "ADA"},
      {"a bare line feed inside a record",
       phone_record("AMY", "555 0002", "3", "12#") + with_line_feed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    // Stored in reverse: the first run sorts them.
    const std::string first = c.records.substr(69), second = c.records.substr(0, 69);
    pc.files.write("PHONE.DAT", first + second + c.tail);
    for (int run = 1; run <= 3; ++run) {
      SCOPED_TRACE(run);
      pc.type(sim::ESC);
      EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
      EXPECT_EQ(pc.files.read("PHONE.DAT"), c.records + c.tail);
    }
  }
}

TEST(PhoneList, ASaveThatKeepsFailingTellsHowToLeaveWithoutSaving) {
  sim::SimPc pc;
  pc.files.write("PHONE.DAT", ALICE_AND_BOB);
  pc.type_text("x");  // an edit that cannot be saved
  pc.checkpoint([&] { pc::machine().faults().arm(pc::Fault::WRITE, 1, true); });
  pc.type(sim::ESC);
  bool told = false;
  pc.checkpoint([&] {
    told = pc.shows("ERROR SAVING PHONE.DAT") && pc.shows("Ctrl-Break leaves without saving");
  });
  pc.press_break();
  EXPECT_EQ(sim::run_pagedial(pc), pc::BREAK_EXIT_CODE);
  EXPECT_TRUE(told);
  EXPECT_EQ(pc.files.read("PHONE.DAT"), ALICE_AND_BOB);
}

TEST(PhoneList, ALinkedListStaysALinkWithItsTargetSortedAndItsModeKept) {
  sim::SimPc pc;
  std::filesystem::create_directory(pc.files.path("lists"));
  pc.files.write("lists/phone.txt", phone_record("ZED", "555 0001") + phone_record("AMY"));
  std::filesystem::permissions(pc.files.path("lists/phone.txt"),
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::owner_write |
                                   std::filesystem::perms::others_read);
  std::filesystem::create_symlink("lists/phone.txt", pc.files.path("PHONE.DAT"));
  pc.type(sim::ESC);
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  EXPECT_EQ(pc.files.type("PHONE.DAT"), std::filesystem::file_type::symlink);
  EXPECT_EQ(pc.files.read("lists/phone.txt"),
            phone_record("AMY") + phone_record("ZED", "555 0001"));
  EXPECT_EQ(std::filesystem::status(pc.files.path("lists/phone.txt")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::others_read);
  EXPECT_EQ(pc.files.names(), (std::vector<std::string>{"PHONE.DAT", "lists", "modem.dat"}));
}

// Esc with the Nth file operation of the save and the sort failing, once and from then on: the
// list is at every moment as it was, as saved (or saved with its blank last contact not yet cut),
// or as saved and sorted, whole; a failure is shown (the save's pop-up keeps the editor, and Esc
// then saves); nothing is left beside the list. Two contacts edited are saved by one write; an
// edit with a blank last contact is saved by one write and then the cut.
TEST(PhoneList, ASaveOrSortFailingAtAnyStepLosesNothing) {
  struct Case {
    const char* what;
    std::string before, saved, sorted, not_yet_cut;
  };
  const Case cases[] = {
      {"both contacts' numbers edited", phone_record("ZED", "1") + phone_record("AMY", "2"),
       phone_record("ZED", "19") + phone_record("AMY", "28"),
       phone_record("AMY", "28") + phone_record("ZED", "19"), ""},
      {"an edit, and a blank last contact cut", phone_record("ZED", "1") + phone_record(""),
       phone_record("ZED", "19"), phone_record("ZED", "19"),
       phone_record("ZED", "19") + phone_record("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::step_file_faults([&](const sim::FaultStep& step) {
      sim::SimPc pc;
      pc.files.write("PHONE.DAT", c.before);
      pc.type(sim::TAB);
      pc.type_text("19");
      if (c.saved.size() > 69) {
        pc.type(sim::DOWN);
        pc.type_text("28");
      }
      bool fired = false;
      bool failed = false;
      std::string after_failure;
      pc.checkpoint([&] { sim::arm_file_fault(step); });
      pc.type(sim::ESC);
      pc.checkpoint([&] {
        failed = true;
        fired = sim::take_file_fault();
        after_failure = pc.files.read("PHONE.DAT");
        const bool save_failed = pc.shows("ERROR SAVING");
        EXPECT_TRUE(save_failed || pc.shows("ERROR sorting PHONE.DAT")) << pc.screen_text();
        pc.type(' ');
        if (save_failed) pc.type(sim::ESC);
      });
      EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
      fired = fired || pc.faults_at_end().fired(pc::Fault::FILE_OPERATION);
      const std::string file = pc.files.read("PHONE.DAT");
      if (failed) {
        EXPECT_TRUE(after_failure == c.before || after_failure == c.saved ||
                    after_failure == c.sorted || after_failure == c.not_yet_cut)
            << after_failure;
        EXPECT_TRUE(file == c.saved || file == c.sorted) << file;
      } else {
        EXPECT_EQ(file, c.sorted);
      }
      if (!step.persistent) {
        EXPECT_EQ(pc.files.names(), (std::vector<std::string>{"PHONE.DAT", "modem.dat"}));
      }
      return fired;
    });
  }
}

// Runs the program as an ordinary user (nobody, when the tests run as root, whom permissions do
// not stop) on the sim's folder, which that user may read but not add a file to, and on PHONE.DAT,
// which it may write: the exit code, "shown" when ERROR SAVING was shown, and a line for each
// file the file layer told the host it could not write, and why.
std::string run_in_folder_taking_no_new_file(sim::SimPc& pc) {
  const std::filesystem::path folder = pc.files.directory();
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return "no user nobody";
    for (const std::string& name : pc.files.names()) {
      EXPECT_EQ(lchown(pc.files.path(name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    EXPECT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  chmod(folder.c_str(), 0555);
  const std::string answer = host_test::as_unprivileged([&] {
    bool shown = false;
    pc.checkpoint([&] { shown = pc.shows("ERROR SAVING"); });
    pc.press_break();  // the way out of a save that keeps failing
    const size_t told_before = refused_links().size();
    const int code = sim::run_pagedial(pc);
    std::string result = std::to_string(code) + (shown ? " shown" : "");
    const std::vector<std::string> told = refused_links();
    for (size_t i = told_before; i < told.size(); ++i) result += "\n" + told[i];
    return result;
  });
  chmod(folder.c_str(), 0755);
  return answer;
}

// A save needs no new file in the folder: an edit and a blank last contact cut are made where the
// list stands, so a list the user may change in a folder it may not is saved.
TEST(PhoneList, AListInAFolderThatTakesNoNewFileIsSaved) {
  sim::SimPc pc;
  pc.files.write("modem.dat", "2\r\n");
  pc.files.write("PHONE.DAT", phone_record("ZED", "1") + phone_record(""));
  pc.type(sim::TAB);
  pc.type_text("9");
  pc.type(sim::ESC);
  EXPECT_EQ(run_in_folder_taking_no_new_file(pc), "0");
  EXPECT_EQ(pc.files.read("PHONE.DAT"), phone_record("ZED", "9"));
  EXPECT_EQ(pc.files.names(), (std::vector<std::string>{"PHONE.DAT", "modem.dat"}));
}

// Ctrl-D and the sort in a folder that takes no new file: the new list is made in the user's own
// folder of copies and written into the list in place (which keeps its inode), the copy going
// once it is in; nothing is left in either folder.
TEST(PhoneList, CtrlDAndTheSortInAFolderThatTakesNoNewFileChangeTheListInPlace) {
  sim::SimPc pc;
  const std::filesystem::path state = pc.files.path("state");
  std::filesystem::create_directory(state);
  chmod(state.c_str(), 0777);  // the user's own, whoever the tests run as
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  pc.files.write("modem.dat", "2\r\n");
  pc.files.write("PHONE.DAT", phone_record("ZED", "1") + phone_record("BOB", "2"));
  struct stat before {};
  ASSERT_EQ(stat(pc.files.path("PHONE.DAT").c_str(), &before), 0);
  pc.type(sim::CTRL_D);
  pc.type_text("1");
  pc.type(sim::ENTER);
  pc.type(sim::DOWN);
  pc.type_text("amy");
  pc.type(sim::ESC);
  const std::string code = run_in_folder_taking_no_new_file(pc);
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(code, "0") << "no ERROR SAVING";
  EXPECT_EQ(pc.files.read("PHONE.DAT"), phone_record("AMY") + phone_record("BOB", "2"))
      << "deleted, saved and sorted";
  struct stat after {};
  ASSERT_EQ(stat(pc.files.path("PHONE.DAT").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(pc.files.names(), (std::vector<std::string>{"PHONE.DAT", "modem.dat", "state"}));
  EXPECT_TRUE(std::filesystem::is_empty(state / "pagedial"));
}

// The same where the user's folder of copies cannot be had: the edit is saved where it stands, the
// sort fails with the program's own words, which do not say why, and the host is told why.
TEST(PhoneList, ASortThatFindsNoFolderOfCopiesSaysWhy) {
  sim::SimPc pc;
  pc.files.write("state", "a file where the folder of copies would be");
  setenv("XDG_STATE_HOME", pc.files.path("state").c_str(), 1);
  pc.files.write("modem.dat", "2\r\n");
  pc.files.write("PHONE.DAT", phone_record("ZED", "1") + phone_record("BOB", "2"));
  pc.type(sim::TAB);
  pc.type_text("9");
  pc.type(sim::ESC);
  const std::string answer = run_in_folder_taking_no_new_file(pc);
  unsetenv("XDG_STATE_HOME");
  // 130: the helper's Ctrl-Break is the key that closes the sort's error window.
  EXPECT_EQ(answer,
            "130\nPHONE.DAT could not be written anew in its folder (Permission denied) nor "
            "in place through a copy: the folder for the copy, " +
                pc.files.path("state").string() + "/pagedial, could not be had: Not a directory");
  EXPECT_EQ(pc.files.read("PHONE.DAT"), phone_record("ZED", "9") + phone_record("BOB", "2"));
}

TEST(PhoneList, EditorFailureIsShownAndTheSortSkipped) {
  sim::SimPc pc;
  const std::string unsorted = phone_record("ZED", "1") + phone_record("AMY", "2");
  pc.files.write("PHONE.DAT", unsorted);
  pc.fail(pc::Fault::OPEN, 2);  // modem.dat opens; PHONE.DAT cannot be opened for writing
  bool shown = false;
  pc.checkpoint([&] { shown = pc.shows("ERROR IN CREATING FILE"); });
  pc.type(' ');
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  EXPECT_TRUE(shown);
  EXPECT_EQ(pc.files.read("PHONE.DAT"), unsorted);
}

TEST(PhoneList, NoRegularFileIsRefusedAsTheEditorsFileErrorAndLeftAlone) {
  for (const sim::NotAFile kind : sim::NOT_FILES) {
    SCOPED_TRACE(sim::describe(kind));
    sim::SimPc pc;
    pc.files.make(kind, "PHONE.DAT", phone_record("BOB"));
    const auto type = pc.files.type("PHONE.DAT");
    bool shown = false;
    pc.checkpoint([&] { shown = pc.shows("ERROR IN CREATING FILE"); });
    pc.type(' ');
    EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
    EXPECT_TRUE(shown);
    EXPECT_EQ(pc.files.type("PHONE.DAT"), type);
    EXPECT_EQ(pc.files.names(), (std::vector<std::string>{"PHONE.DAT", "modem.dat"}));
  }
}

TEST(PhoneList, MissingFileStartsWithOneEmptyContactAndEndsEmpty) {
  sim::SimPc pc;
  std::string while_running;
  pc.checkpoint([&] { while_running = pc.files.read("PHONE.DAT"); });
  pc.type(sim::ESC);
  EXPECT_EQ(sim::run_pagedial(pc), EXIT_OK);
  EXPECT_EQ(while_running, std::string(67, ' ') + "\r\n");
  EXPECT_EQ(pc.files.read("PHONE.DAT"), "");  // the blank last record is cut on leaving
}

TEST(PhoneList, UppercaseFieldChangesOnlyLetters) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"bob smith", "BOB SMITH"},
      {"Mixed 123 #,*", "MIXED 123 #,*"},
      {"\x82\xE1z{`", "\x82\xE1Z{`"},  // only a to z change
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char text[260] = {};
    c.text.copy(text, c.text.size());
    uppercase_field(text);
    EXPECT_EQ(std::string(text), c.want);
  }
}

// A list with a second name in another folder is one file: the sort on leaving and Ctrl-D change
// that file, so that the other name leads to the new list too, and nothing is left beside it.
TEST(PhoneList, AListWithTwoNamesIsChangedUnderBoth) {
  const auto keys_sort = [](sim::SimPc& pc) { pc.type(sim::ESC); };
  const auto keys_delete = [](sim::SimPc& pc) { pc.type(sim::CTRL_D, '1', sim::ENTER, sim::ESC); };
  const struct {
    const char* what;
    std::function<void(sim::SimPc&)> keys;
    std::string after;
  } cases[] = {
      {"sorted on leaving", keys_sort,
       phone_record("AMY", "2") + phone_record("BOB", "3") + phone_record("ZED", "1")},
      {"a contact deleted, then sorted", keys_delete,
       phone_record("AMY", "2") + phone_record("BOB", "3")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimPc pc;
    std::filesystem::create_directory(pc.files.path("mine"));
    std::filesystem::create_directory(pc.files.path("other"));
    pc.files.write("mine/modem.dat", "2\r\n");
    pc.files.write("mine/PHONE.DAT",
                   phone_record("ZED", "1") + phone_record("AMY", "2") + phone_record("BOB", "3"));
    std::filesystem::create_hard_link(pc.files.path("mine/PHONE.DAT"),
                                      pc.files.path("other/PHONE.DAT"));
    struct stat before {};
    ASSERT_EQ(stat(pc.files.path("mine/PHONE.DAT").c_str(), &before), 0);
    pc.config.current_directory = pc.files.path("mine").string();
    c.keys(pc);
    EXPECT_EQ(sim::run_pagedial(pc), 0);
    EXPECT_EQ(pc.files.read("mine/PHONE.DAT"), c.after);
    EXPECT_EQ(pc.files.read("other/PHONE.DAT"), c.after);
    struct stat after {};
    ASSERT_EQ(stat(pc.files.path("other/PHONE.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(pc.files.path("mine"))) {
      ++entries;
    }
    EXPECT_EQ(entries, 2u) << "a file written beside the list was left behind";
  }
}

}  // namespace

// Another user's link in a sticky folder anyone may write, named PHONE.DAT, leads to the user's
// own private notes: the editor does not open them, and no save writes a record over them.
TEST(PhoneList, AnotherUsersLinkInAStickyFolderIsNotEdited) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's link takes root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  sim::SimPc pc;
  std::filesystem::create_directory(pc.files.path("home"));
  std::filesystem::create_directory(pc.files.path("shared"));
  ASSERT_EQ(chmod(pc.files.path("shared").c_str(), 01777), 0);
  const std::string notes = "my private notes\r\n";
  pc.files.write("home/notes.txt", notes);
  pc.files.write("shared/modem.dat", "2\r\n");
  const std::string link = pc.files.path("shared/PHONE.DAT").string();
  std::filesystem::create_symlink(pc.files.path("home/notes.txt"), link);
  ASSERT_EQ(lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  pc.config.current_directory = pc.files.path("shared").string();
  bool told = false;
  pc.checkpoint([&] { told = pc.shows("ERROR IN CREATING FILE"); });
  pc.type_text(" ");
  pc.type(sim::TAB);
  pc.type_text("9");
  pc.type(sim::ESC, sim::ESC);
  sim::run_pagedial(pc);
  EXPECT_TRUE(told);
  EXPECT_EQ(pc.files.read("home/notes.txt"), notes);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// The list is removed while the editor runs in a shared folder, and the folder's owner puts a
// link by its name to the user's private notes (a link the rule for shared folders lets through):
// the save writes the list anew where the list stood, in place of the link, and the notes stay.
TEST(PhoneList, ASaveWrittenAnewNeverFollowsALinkThatAppearedSinceStartUp) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another user's link takes root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  sim::SimPc pc;
  std::filesystem::create_directory(pc.files.path("home"));
  std::filesystem::create_directory(pc.files.path("shared"));
  ASSERT_EQ(chown(pc.files.path("shared").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chmod(pc.files.path("shared").c_str(), 01777), 0);
  const std::string notes = "my private notes\r\n";
  pc.files.write("home/notes.txt", notes);
  pc.files.write("shared/modem.dat", "2\r\n");
  pc.files.write("shared/PHONE.DAT", phone_record("ZED", "1"));
  const std::string link = pc.files.path("shared/PHONE.DAT").string();
  pc.config.current_directory = pc.files.path("shared").string();
  pc.checkpoint([&] {
    pc.files.remove("shared/PHONE.DAT");
    std::filesystem::create_symlink(pc.files.path("home/notes.txt"), link);
    ASSERT_EQ(lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  });
  pc.type(sim::TAB);
  pc.type_text("9");
  pc.type(sim::ESC);
  EXPECT_EQ(sim::run_pagedial(pc), 0);
  EXPECT_EQ(pc.files.read("home/notes.txt"), notes);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(pc.files.read("shared/PHONE.DAT"), phone_record("ZED", "9"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(pc.files.path("shared"))) {
    ++entries;
  }
  EXPECT_EQ(entries, 2u) << "a file written beside the list was left behind";
}
