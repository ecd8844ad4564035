// The client and group store: numbered lists, group records, listings and the
// whole-file edit operations, on real files through the profile engine.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "admin/names.hpp"
#include "admin/notices.hpp"
#include "admin/store.hpp"
#include "admin/store_edit.hpp"
#include "platform/fault.hpp"
#include "platform/profile.hpp"
#include "store_fixture.hpp"

namespace bmx::admin {
namespace {

using test::escape;
using test::read_bytes;
using test::write_bytes;

// A record with a name and a role, every other field empty.
GroupRecord record(std::string name, std::string role = {}) {
  GroupRecord r;
  r.name = std::move(name);
  r.role = std::move(role);
  return r;
}

class Store : public test::StoreTest {
 protected:
  // Flushes before reading because the profile engine may still hold writes in memory; without the
  // flush the bytes on disk could lag behind what the test just wrote. A failed flush is recorded
  // as a failure, but the read still goes ahead.
  std::string file_text(const char* name) {
    EXPECT_EQ(profile_flush(), kOk);
    return read_bytes(host(name));
  }
};

TEST(StoreNames, CommaTextsCutAtEveryComma) {
  struct Row {
    const char* text;
    std::vector<std::string> names;
  };
  // A text with n commas gives n + 1 names, blanks and empty names kept: "a,,b" has two commas and
  // gives three names. The empty text is the exception and gives no names rather than one empty
  // name. The second check joins the names again, so each row also has to survive the way back.
  const Row rows[] = {{"", {}}, {"A", {"A"}}, {"A,B,C", {"A", "B", "C"}}, {"a,,b", {"a", "", "b"}},
                      {" a , b", {" a ", " b"}}, {",", {"", ""}}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(comma_split(rows[i].text), rows[i].names);
    EXPECT_EQ(comma_join(rows[i].names), rows[i].text);
  }
}

TEST(StoreNames, OnlyNamesThatReadBackAsThemselvesAreStorable) {
  for (const char* ok : {"A", "New Clients", "WS-001", "x]y", "[x"}) EXPECT_TRUE(section_name_storable(ok)) << ok;
  // The length 3 is passed for the name with a zero byte, since the literal alone would end at
  // that byte and test plain "a". The last literal is written in two parts because the hex escape
  // would otherwise take the following "a" as another digit.
  for (std::string bad : {std::string(""), std::string(" A"), std::string("A "), std::string("A\t"),
                          std::string("a\nb"), std::string("a\rb"), std::string("a,b"), std::string("a\0b", 3),
                          std::string("\x1a" "a")})
    EXPECT_FALSE(section_name_storable(bad)) << escape(bad);
}

TEST(StoreListCount, ParsesDecimalWithScaleLetters) {
  struct Row {
    const char* text;
    bool ok;
    unsigned long count;
  };
  // The scale letter multiplies by 1024 or 1024 * 1024 in either case, so 2K is 2048. Blanks
  // around the text are accepted, but not between number and letter. The limit applies after
  // scaling: 4194304K is 4294967296, one more than the largest accepted count, and is refused like
  // the same number written out.
  const Row rows[] = {{"3", true, 3},        {" 12 ", true, 12},   {"2K", true, 2048},       {"1m", true, 1048576},
                      {"0", true, 0},        {"x", false, 0},      {"", false, 0},           {"2 K", false, 0},
                      {"4294967295", true, 4294967295ul},          {"4294967296", false, 0}, {"4194304K", false, 0},
                      {"-1", false, 0},      {"1x", false, 0}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    unsigned long count = 99;
    EXPECT_EQ(parse_list_count(rows[i].text, count), rows[i].ok);
    // The count is compared for accepted texts alone; what a refused text leaves in it is not
    // fixed by this test.
    if (rows[i].ok) {
      EXPECT_EQ(count, rows[i].count);
    }
  }
}

TEST_F(Store, NumberedListsSplitAtWholeNamesAndReadBackExactly) {
  const std::string f = groups_work();
  ASSERT_EQ(numbered_list_write(f, "G", "A,B,C", "NUMPRODL", "PRODUCTL"), kOk);
  EXPECT_EQ(file_text("groupst.INI"), "[G]\r\nPRODUCTL1=A,B,C\r\nNUMPRODL=1\r\n");

  // 1500 characters of 9-character names: the first entry ends before a comma
  // at or below 1022 characters, the second holds the rest.
  std::vector<std::string> names;
  // PROD10000 to PROD10149 are 9 characters each, so the text is 150 * 9 characters and 149
  // commas, 1499 in all.
  for (int i = 0; i < 150; ++i) names.push_back("PROD" + std::to_string(10000 + i));
  const std::string text = comma_join(names);
  ASSERT_EQ(text.size(), 1499u);
  ASSERT_EQ(numbered_list_write(f, "G", text, "NUMPRODL", "PRODUCTL"), kOk);
  char buf[1100];
  ASSERT_EQ(profile_get("PRODUCTL1", f.c_str(), "G", buf, sizeof buf, "windows"), kOk);
  // 102 names take 102 * 9 + 101 = 1019 characters; a 103rd would make 1029, above the 1022 an
  // entry may hold. The comma at the cut belongs to neither entry, and the read has to put it
  // back: 1019 + 1 + 479 for the other 48 names is 1499 again.
  EXPECT_EQ(std::strlen(buf), 1019u);  // 102 names and their commas
  ASSERT_EQ(profile_get("NUMPRODL", f.c_str(), "G", buf, sizeof buf, "windows"), kOk);
  EXPECT_STREQ(buf, "2");
  std::string back;
  ASSERT_EQ(numbered_list_read(f, "G", "NUMPRODL", "PRODUCTL", back), kOk);
  EXPECT_EQ(back, text);

  // A shorter list leaves the old second entry above the count, unread.
  ASSERT_EQ(numbered_list_write(f, "G", "X", "NUMPRODL", "PRODUCTL"), kOk);
  ASSERT_EQ(numbered_list_read(f, "G", "NUMPRODL", "PRODUCTL", back), kOk);
  // The count is now 1, so the read stops after the first entry. Joining every PRODUCTL key
  // present would bring back 48 names of the old list.
  EXPECT_EQ(back, "X");
  EXPECT_EQ(profile_get("PRODUCTL2", f.c_str(), "G", buf, sizeof buf, "windows"), kOk);

  // The empty list deletes the entries up to the count and the count.
  ASSERT_EQ(numbered_list_write(f, "G", "", "NUMPRODL", "PRODUCTL"), kOk);
  EXPECT_EQ(profile_get("PRODUCTL1", f.c_str(), "G", buf, sizeof buf, "windows"), kNotFound);
  EXPECT_EQ(profile_get("NUMPRODL", f.c_str(), "G", buf, sizeof buf, "windows"), kNotFound);
  // The count stood at 1 when the empty list was written, so the delete covered PRODUCTL1 and the
  // count. The second entry, left over from the long list, lies above that range and stays.
  EXPECT_EQ(profile_get("PRODUCTL2", f.c_str(), "G", buf, sizeof buf, "windows"), kOk);
}

// Without NUMPRODL there is no range of entries to delete, so PRODUCTL1 stays although no read
// would return it, and no NUMPRODL=0 is added.
TEST_F(Store, EmptyListWithoutCountChangesNothing) {
  write_bytes(host("groupst.INI"), "[G]\r\nPRODUCTL1=A\r\n");
  ASSERT_EQ(numbered_list_write(groups_work(), "G", "", "NUMPRODL", "PRODUCTL"), kOk);
  EXPECT_EQ(file_text("groupst.INI"), "[G]\r\nPRODUCTL1=A\r\n");
}

TEST_F(Store, ListReadsFollowTheCount) {
  write_bytes(host("clientst.INI"),
              "[A]\r\nNUMCONFL=2\r\nCONFL1=X\r\n[B]\r\nNUMCONFL= 1 \r\nCONFL1=Y,Z\r\n[C]\r\nNUMCONFL=x\r\nCONFL1=Q\r\n"
              "[D]\r\nNUMCONFL=0\r\n[E]\r\nNUMCONFL=2K\r\nCONFL1=a\r\nCONFL2=b\r\n");
  struct Row {
    const char* client;
    Status status;
    const char* list;
  };
  // The numbered list itself fails on a missing entry; a client's list is
  // read as far as its entries go (with a notice), so one client never
  // stops the store.
  struct Client {
    const char* list;
    bool notice;
  };
  const Row rows[] = {{"A", kNotFound, ""}, {"B", kOk, "Y,Z"}, {"C", kOk, ""}, {"D", kOk, ""},
                      {"E", kNotFound, ""}, {"none", kOk, ""}};
  const Client as_client[] = {{"X", true}, {"Y,Z", false}, {"", false}, {"", false}, {"a,b", true}, {"", false}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].client);
    std::string list = "stale";
    EXPECT_EQ(numbered_list_read(clients_work(), rows[i].client, "NUMCONFL", "CONFL", list), rows[i].status);
    EXPECT_EQ(list, rows[i].list);
    (void)notices_take();
    EXPECT_EQ(section_key_read(clients_work(), rows[i].client, "CONFL", list), kOk);
    EXPECT_EQ(list, as_client[i].list);
    EXPECT_EQ(notices_take().size(), as_client[i].notice ? 1u : 0u);
  }
}

// Lists no entries can hold: a name longer than an entry, one that would
// break the file, and an empty name left as an entry by itself (an empty
// entry is no key: the count would name a missing entry, and the whole
// record would fail to read). A group record with such products writes none
// of its fields.
TEST_F(Store, ListsNoEntriesCanHoldAreRefusedAndNothingIsWritten) {
  write_bytes(host("groupst.INI"), "[G]\r\nNUMPRODL=1\r\nPRODUCTL1=A\r\n");
  const std::string before = read_bytes(host("groupst.INI"));
  // 1022 characters is the most one entry holds, so this name fills an entry by itself and any
  // comma next to it forces a cut there.
  const std::string full(1022, 'x');
  // The last text is 1018 letters and five commas, 1023 characters. The cut falls on the fifth
  // comma, so the first entry takes 1022 characters and a single empty name is left for the
  // second. In the text starting with a comma it is the first entry that would be empty, and
  // between two full names the middle one.
  for (const std::string& bad : {"B," + std::string(1023, 'x'), std::string("B\r\nNUMPRODL=9"), full + ",",
                                 "," + full, full + ",," + full, std::string(1018, 'a') + ",,,,,"}) {
    SCOPED_TRACE(escape(bad));
    EXPECT_EQ(numbered_list_write(groups_work(), "G", bad, "NUMPRODL", "PRODUCTL"), kMalformed);
    // The file has no ROLE key, so a group_write that stored the role before checking the products
    // would show up in the byte comparison after the loop.
    GroupRecord r = record("G", "administrator");
    r.products = bad;
    EXPECT_EQ(group_write(groups_work(), r), kMalformed);
  }
  EXPECT_EQ(file_text("groupst.INI"), before);

  // An empty name after a full entry starts the next one.
  for (const std::string& good : {full, full + ",,B", ",B," + full, std::string(",")}) {
    SCOPED_TRACE(escape(good));
    ASSERT_EQ(numbered_list_write(groups_work(), "G", good, "NUMPRODL", "PRODUCTL"), kOk);
    std::string back;
    ASSERT_EQ(numbered_list_read(groups_work(), "G", "NUMPRODL", "PRODUCTL", back), kOk);
    EXPECT_EQ(back, good);
  }
}

TEST_F(Store, GroupRecordsRoundTripAndCompareWithoutCase) {
  GroupRecord g{"Office", "user", "shared", "mandatory", "WORD,EXCEL", "Windows 3.1"};
  ASSERT_EQ(group_write(groups_work(), g), kOk);
  // The fields are written in a fixed order that differs from the record's: OS comes before the
  // products, and the count follows its entries.
  EXPECT_EQ(file_text("groupst.INI"),
            "[Office]\r\nROLE=user\r\nEXE_HOME=shared\r\nSELECTION=mandatory\r\nOS=Windows 3.1\r\n"
            "PRODUCTL1=WORD,EXCEL\r\nNUMPRODL=1\r\n");
  GroupRecord back;
  // The section is looked up without regard to case, so OFFICE finds [Office].
  back.name = "OFFICE";
  ASSERT_EQ(group_read(groups_work(), back), kOk);
  EXPECT_EQ(back.role, "user");
  EXPECT_EQ(back.products, "WORD,EXCEL");
  EXPECT_TRUE(group_equal(&g, &back));
  GroupRecord reordered = g;
  // Products compare as a set of names, without order or case, so a list that was merely
  // rearranged counts as unchanged.
  reordered.products = "excel,word";
  reordered.role = "USER";
  EXPECT_TRUE(group_equal(&g, &reordered));
  reordered.products = "excel,excel";
  EXPECT_FALSE(group_equal(&g, &reordered)) << "same count is not enough: every name must occur";
  reordered.products = "excel";
  EXPECT_FALSE(group_equal(&g, &reordered));
  EXPECT_FALSE(group_equal(&g, nullptr));

  // An empty field deletes its key; a missing key reads as the empty text.
  g.os.clear();
  ASSERT_EQ(group_write(groups_work(), g), kOk);
  back = record("Office");
  ASSERT_EQ(group_read(groups_work(), back), kOk);
  EXPECT_EQ(back.os, "");
  GroupRecord unnamed;
  // A record has to carry its name before the read, since the name selects the section; an empty
  // one gives kNoRecord rather than an empty record.
  EXPECT_EQ(group_read(groups_work(), unnamed), kNoRecord);
}

TEST_F(Store, GroupNamesAndValuesThatWouldBreakTheFileAreRefused) {
  write_bytes(host("groupst.INI"), "[A]\r\nROLE=user\r\n");
  const std::string before = read_bytes(host("groupst.INI"));
  // A name that cannot be a section gives kNoRecord from all three writers, while a value that
  // cannot be stored gives kMalformed below. Callers can tell the two apart by the status.
  for (const char* bad : {"", " lead", "trail ", "two\nlines", "a,b"}) {
    SCOPED_TRACE(escape(bad));
    EXPECT_EQ(group_write(groups_work(), record(bad, "user")), kNoRecord);
    EXPECT_EQ(section_key_write(groups_work(), bad, "ROLE", "user"), kNoRecord);
    // The empty name wrote a "[]" section that no listing shows.
    EXPECT_EQ(numbered_list_write(groups_work(), bad, "A,B", "NUMPRODL", "PRODUCTL"), kNoRecord);
  }
  // The part before a zero byte names another section: the list went into [A].
  EXPECT_EQ(numbered_list_write(groups_work(), std::string("A\0B", 3), "X", "NUMPRODL", "PRODUCTL"), kNoRecord);
  // The name B is storable, so the refusal comes from the value alone: written as it is, its line
  // break would end the ROLE line and open a second [A] section.
  EXPECT_EQ(group_write(groups_work(), record("B", "user\r\n[A]")), kMalformed);
  EXPECT_EQ(file_text("groupst.INI"), before);
}

TEST_F(Store, ConfigurationNamesLeaveOutTheReservedSections) {
  // The reserved names are matched without case, so both spellings of New Clients drop out. A key
  // inside a reserved section does not make it a configuration.
  write_bytes(host("groups.INI"), "[A]\r\n[New Clients]\r\n[CONFLICT RESOLUTION]\r\nROLE=user\r\n[b]\r\n[new clients]\r\n");
  std::vector<std::string> names;
  ASSERT_EQ(configuration_names(home(), names), kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b"}));
  std::filesystem::remove(host("groups.INI"));
  // The vector still holds A and b from the call before, so this also shows that the result is
  // cleared when the file is missing, and that a missing file is no error.
  ASSERT_EQ(configuration_names(home(), names), kOk);
  EXPECT_TRUE(names.empty());
}

TEST_F(Store, ClientNamesPutNewRegistrationsFirst) {
  // Duplicates are dropped without regard to case and the first spelling wins: [p] repeats P
  // within the pending file, and [q] of clients.INI repeats the pending Q.
  write_bytes(pending(), "[P]\r\nOS=x\r\n[Q]\r\n[p]\r\n");
  write_bytes(host("clients.INI"), "[q]\r\n[R]\r\n");
  std::vector<std::string> names;
  ASSERT_EQ(all_client_names(home(), names), kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"P", "Q", "R"}));
}

TEST_F(Store, ManyClientsAreListedInOnePass) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "[WS" + std::to_string(i) + "]\r\nOS=x\r\n";
  write_bytes(host("clients.INI"), text);
  std::vector<std::string> names;
  ASSERT_EQ(all_client_names(home(), names), kOk);
  // With every name distinct, nothing may be dropped, and the last name shows that file order is
  // kept.
  ASSERT_EQ(names.size(), 5000u);
  EXPECT_EQ(names[4999], "WS4999");
}

TEST_F(Store, BeginEditCopiesLiveFilesAndCreatesMissingOnes) {
  write_bytes(host("clients.INI"), "[C]\r\nOS=x\r\n");
  // With no groups.INI present, an empty live file is made first and copied like the other, so an
  // edit starts with both working files in place.
  ASSERT_EQ(store_begin_edit(), kOk);
  EXPECT_EQ(read_bytes(host("groups.INI")), "");
  EXPECT_EQ(read_bytes(host("groupst.INI")), "");
  EXPECT_EQ(read_bytes(host("clientst.INI")), "[C]\r\nOS=x\r\n");
}

// A working copy that is not there is never committed as an empty file, in
// an edit or by a caller that wrote the working files itself: the commit is
// refused naming it, and leaves the live files, the other working copy and
// the folder as they were (no history, no marker, no prepared file).
TEST_F(Store, AMissingWorkingCopyIsNeverCommittedAsAnEmptyFile) {
  for (const bool in_edit : {false, true}) {
    for (const char* missing : {"groupst.INI", "clientst.INI"}) {
      SCOPED_TRACE(std::string(missing) + (in_edit ? " in an edit" : " outside an edit"));
      std::filesystem::remove_all(host(""));
      write_bytes(host("groups.INI"), "[A]\r\nROLE=user\r\n");
      write_bytes(host("clients.INI"), "[old]\r\nOS=x\r\n");
      ini_cache_clear();
      if (in_edit) {
        ASSERT_EQ(store_begin_edit(), kOk);
        ASSERT_EQ(group_write(groups_work(), record("B", "user")), kOk);
        ASSERT_EQ(section_key_write(clients_work(), "new", "OS", "y"), kOk);
        ASSERT_EQ(profile_flush(), kOk);
      } else {
        write_bytes(host("groupst.INI"), "[B]\r\nROLE=user\r\n");
        write_bytes(host("clientst.INI"), "[new]\r\nOS=y\r\n");
      }
      const char* other = std::string(missing) == "groupst.INI" ? "clientst.INI" : "groupst.INI";
      const std::string other_bytes = read_bytes(host(other));
      ASSERT_FALSE(other_bytes.empty());
      std::filesystem::remove(host(missing));

      EXPECT_EQ(store_commit(), kFailure);
      EXPECT_EQ(store_last_refusal().reason, StoreRefusal::kWorkChanged);
      EXPECT_EQ(store_last_refusal().file, std::string("S:\\BRIMAX\\bmxinst\\") + missing);
      EXPECT_FALSE(store_edit_active());
      EXPECT_EQ(read_bytes(host("groups.INI")), "[A]\r\nROLE=user\r\n");
      EXPECT_EQ(read_bytes(host("clients.INI")), "[old]\r\nOS=x\r\n");
      EXPECT_EQ(read_bytes(host(other)), other_bytes);
      EXPECT_FALSE(std::filesystem::exists(host(missing)));
      std::set<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(host(""))) names.insert(e.path().filename().string());
      EXPECT_EQ(names, (std::set<std::string>{"groups.INI", "clients.INI", other}));
    }
  }
}

TEST_F(Store, HeldWorkingWritesAreCommitted) {
  ASSERT_EQ(store_begin_edit(), kOk);
  ASSERT_EQ(group_write(groups_work(), record("A", "user")), kOk);
  ASSERT_EQ(store_commit(), kOk);
  // Nothing flushes between the group write and the commit, so the commit itself has to bring the
  // held writes to disk before it takes over the working file.
  EXPECT_EQ(read_bytes(host("groups.INI")), "[A]\r\nROLE=user\r\n");
}

TEST_F(Store, FailureAtAnyStepOfACommitLeavesEachLiveFileOldOrNew) {
  const std::string old_groups = "[A]\r\nROLE=user\r\n";
  const std::string old_clients = "[C]\r\nNUMCONFL=1\r\nCONFL1=A\r\n";
  const std::string new_groups = "[A]\r\nROLE=administrator\r\n[B]\r\n";
  const std::string new_clients = "[C]\r\nNUMCONFL=1\r\nCONFL1=B\r\n[D]\r\n";
  struct Fault {
    unsigned op;
    int error;
    bool short_write;
  };
  const Fault faults[] = {{kFaultOpen, EACCES, false}, {kFaultRead, EIO, false}, {kFaultWrite, EIO, false},
                          {kFaultWrite, ENOSPC, true}, {kFaultFlush, EIO, false}, {kFaultRename, EIO, false}};
  for (const Fault& f : faults) {
    // Each round fails the n-th operation of one kind. Once n exceeds the number of such
    // operations in a commit the fault no longer fires, and that undisturbed round ends the loop,
    // so no count has to be kept here.
    for (long n = 1;; ++n) {
      SCOPED_TRACE("op " + std::to_string(f.op) + " at " + std::to_string(n));
      // The files are replaced behind the engine's back, so its cached copies of the last round
      // have to go; the history folder is removed for the same reason, to keep an interrupted
      // commit out of the next round.
      ini_cache_clear();
      std::filesystem::remove_all(host("history"));
      write_bytes(host("groups.INI"), old_groups);
      write_bytes(host("clients.INI"), old_clients);
      write_bytes(host("groupst.INI"), new_groups);
      write_bytes(host("clientst.INI"), new_clients);
      // Armed after the files are laid out, so that n counts from the start of the commit.
      fault_arm(f.op, n, f.error, f.short_write);
      Status st = store_commit();
      const bool fired = fault_fired();
      fault_disarm();
      const std::string g = read_bytes(host("groups.INI"));
      const std::string c = read_bytes(host("clients.INI"));
      // The two files are judged separately: after a failed commit one may be new and the other
      // still old, but neither may be partly written.
      EXPECT_TRUE(g == old_groups || g == new_groups) << escape(g);
      EXPECT_TRUE(c == old_clients || c == new_clients) << escape(c);
      for (auto& e : std::filesystem::directory_iterator(host("").parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "temporary left";
      if (!fired) {
        EXPECT_EQ(st, kOk);
        EXPECT_EQ(g, new_groups);
        EXPECT_EQ(c, new_clients);
        break;
      }
      // Once the commit marker is written, a failed step is tried again, so a
      // passing fault there still completes the commit; before it, it fails.
      if (st == kOk) {
        EXPECT_EQ(g, new_groups);
        EXPECT_EQ(c, new_clients);
      }
      // A later commit without faults completes the job.
      ASSERT_EQ(store_commit(), kOk);
      // The working files are not laid out again before this second commit, so the failed one has
      // to leave behind enough to finish from.
      EXPECT_EQ(read_bytes(host("groups.INI")), new_groups);
      EXPECT_EQ(read_bytes(host("clients.INI")), new_clients);
    }
  }
}

}  // namespace
}  // namespace bmx::admin
