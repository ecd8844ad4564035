// The store's memo of assembled numbered lists: a list read again is what the
// section's keys hold at that moment, whatever changed them.
#include <gtest/gtest.h>

#include <string>

#include "admin/store.hpp"
#include "platform/call_scope.hpp"
#include "platform/profile.hpp"
#include "store_fixture.hpp"

namespace bmx::admin {
namespace {

using test::write_bytes;

class NumberedListMemo : public test::StoreTest {
 protected:
  std::string read(const std::string& file, const char* section, const char* count_key, const char* prefix) {
    std::string text = "stale";
    EXPECT_EQ(numbered_list_read(file, section, count_key, prefix, text), kOk);
    return text;
  }
};

// A list is kept for one file, section and count key, and only while the
// section reads as it did: a write of the section through the profile and a
// file another process replaced give the new list, a write elsewhere keeps it.
TEST_F(NumberedListMemo, AListReadAgainIsWhatTheKeysHoldNow) {
  write_bytes(host("clients.INI"),
              "[WS1]\r\nNUMCONFL=1\r\nCONFL1=A,B\r\nNUMPRODL=1\r\nPRODUCTL1=P\r\n[WS2]\r\nNUMCONFL=1\r\nCONFL1=C\r\n");
  write_bytes(host("clientst.INI"), "[WS1]\r\nNUMCONFL=1\r\nCONFL1=W\r\n");
  EXPECT_EQ(read(clients(), "WS1", "NUMCONFL", "CONFL"), "A,B");
  EXPECT_EQ(read(clients(), "WS1", "NUMPRODL", "PRODUCTL"), "P") << "another count key of the section";
  EXPECT_EQ(read(clients_work(), "WS1", "NUMCONFL", "CONFL"), "W") << "the same section of another file";
  EXPECT_EQ(read(clients(), "ws1", "NUMCONFL", "CONFL"), "A,B") << "the name in another case";
  EXPECT_EQ(read(clients(), "WS1", "NUMCONFL", "CONFL"), "A,B") << "read again";

  ASSERT_EQ(profile_set("CONFL1", "A", clients().c_str(), "WS1", "windows"), kOk);
  EXPECT_EQ(read(clients(), "WS1", "NUMCONFL", "CONFL"), "A") << "a write of the section";
  EXPECT_EQ(read(clients(), "ws1", "NUMCONFL", "CONFL"), "A");
  ASSERT_EQ(profile_set("CONFL1", "D", clients().c_str(), "WS2", "windows"), kOk);
  EXPECT_EQ(read(clients(), "WS1", "NUMCONFL", "CONFL"), "A") << "a write of another section";
  EXPECT_EQ(read(clients(), "WS2", "NUMCONFL", "CONFL"), "D");

  ASSERT_EQ(profile_flush(), kOk);
  write_bytes(host("clients.INI"), "[WS1]\r\nNUMCONFL=2\r\nCONFL1=X\r\nCONFL2=Y,Z\r\n");
  EXPECT_EQ(read(clients(), "WS1", "NUMCONFL", "CONFL"), "X,Y,Z") << "the file replaced by another process";
  EXPECT_EQ(read(clients(), "WS2", "NUMCONFL", "CONFL"), "") << "a section gone with it";
}

// Inside one administration call the lists are kept too, and a write the
// call makes is seen by its next read.
TEST_F(NumberedListMemo, ACallSeesItsOwnWrites) {
  write_bytes(host("clients.INI"), "[WS1]\r\nNUMCONFL=1\r\nCONFL1=A\r\n");
  CallScope call;
  EXPECT_EQ(read(clients(), "WS1", "NUMCONFL", "CONFL"), "A");
  ASSERT_EQ(numbered_list_write(clients(), "WS1", "A,B", "NUMCONFL", "CONFL"), kOk);
  EXPECT_EQ(read(clients(), "WS1", "NUMCONFL", "CONFL"), "A,B");
  ASSERT_EQ(numbered_list_write(clients(), "WS1", "", "NUMCONFL", "CONFL"), kOk);
  EXPECT_EQ(read(clients(), "WS1", "NUMCONFL", "CONFL"), "");
}

}  // namespace
}  // namespace bmx::admin
