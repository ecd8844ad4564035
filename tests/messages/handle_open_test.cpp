// message_handle_open: which file a handle takes (the language's, else the
// AMERICAN one), the header checks that keep a damaged or foreign file out,
// and the error records of failed opens.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "messages/msb_format.hpp"
#include "msb_fixture.hpp"
#include "platform/fault.hpp"

namespace bmx {
namespace {

using test::write_bytes;

using test::numbered_source;
using test::ScopedHandle;

// Opens by directory, facility and language, so the handle has to choose the file name itself;
// open_path of the base class gives a full path instead.
class HandleOpen : public test::MsbTest {
 protected:
  // Opens facility bxn in the temporary directory for `nls_lang`.
  std::uint32_t open_here(MessageHandle& h, const std::string& nls_lang = "") {
    // Starts at 1, so a 0 after a refused open shows that the open wrote it.
    std::uint32_t cache_size = 1;
    message_handle_open(h, dir_.c_str(), "BMXINST", "bxn", env(nls_lang), nullptr, cache_size);
    return cache_size;
  }
  // The compiled image with a 32-bit header field replaced.
  std::string patched(const std::string& image, std::size_t offset, std::uint32_t value) {
    // Works on a copy, so one good image serves many cases and calls can be nested to change two
    // fields. The offset must leave four bytes inside the image, as put32 gets only a pointer.
    std::string copy = image;
    msb::put32(reinterpret_cast<unsigned char*>(copy.data()) + offset, value);
    return copy;
  }
};

TEST_F(HandleOpen, TakesTheLanguagesFileAndAsksForACacheOfEveryDataBlock) {
  write_msb("bxnD.MSB", "charset WE8ISO8859P1\n1 0 \"deutsch\"\n");
  write_msb("bxnUS.MSB", numbered_source(600), 1);
  ScopedHandle german, american;
  // One message needs one data block: 524 + 26 = 550 bytes. The 600 blocks below, one message
  // each, ask for 314426.
  EXPECT_EQ(open_here(german.h, "GERMAN"), 1 * 524u + 26u);
  EXPECT_EQ(german.h.mode, kMessageModeFile);
  EXPECT_EQ(german.h.status, kMessageFound);
  EXPECT_STREQ(german.h.file_set->name, "WE8ISO8859P1");
  EXPECT_STREQ(message_lookup(german.h, 1), "deutsch");
  EXPECT_EQ(open_here(american.h, "AMERICAN"), 600 * 524u + 26u);
  // An index block covers 256 data blocks, so 600 need three: 256 + 256 + 88.
  EXPECT_EQ(american.h.index_blocks, 3u);
  EXPECT_EQ(american.h.data_blocks, 600u);
}

TEST_F(HandleOpen, FallsBackToTheAmericanFileThenToNoFile) {
  write_msb("bxnUS.MSB", numbered_source(2));
  ScopedHandle japanese;
  open_here(japanese.h, "JAPANESE");
  EXPECT_EQ(japanese.h.mode, kMessageModeFile);
  EXPECT_EQ(message_lookup(japanese.h, 2), test::text_of(2));

  std::filesystem::remove(dir_ / "bxnUS.MSB");
  ScopedHandle none;
  EXPECT_EQ(open_here(none.h, "JAPANESE"), 0u);
  EXPECT_EQ(none.h.mode, kMessageModeNoFile);
  EXPECT_EQ(none.h.status, kMessageNoFile);
  // Even without a file the handle names a set, since the fallback text is converted from
  // US7ASCII.
  EXPECT_STREQ(none.h.file_set->name, "US7ASCII");
  EXPECT_STREQ(message_lookup(none.h, 1234),
               "Message 1234 not found; No message file for product=BMXINST, facility=bxn");
  // The lookup replaces the status left by the open: no file becomes not found.
  EXPECT_EQ(none.h.status, kMessageNotFound);
}

TEST_F(HandleOpen, RefusesHeadersThatDoNotDescribeTheFile) {
  // The image has 2 + 2 + 300 = 304 blocks. Two index blocks fit a D of 257 to 512, so D 400
  // agrees with L and fails only on the file's size. D 0xFFFFFFFF would make 2 + L + D wrap to 3
  // in 32 bits.
  const std::string image = compile(numbered_source(300), 1);  // L 2, D 300
  struct Case {
    std::string bytes;
    const char* what;
  } cases[] = {
      {patched(image, msb::kVersionOffset, 3), "version 3"},
      {patched(image, msb::kVersionOffset, 0), "version 0"},
      {patched(image, msb::kIndexBlocksOffset, 0), "no index block"},
      {patched(image, msb::kIndexBlocksOffset, 1), "too few index blocks for D"},
      {patched(image, msb::kIndexBlocksOffset, 3), "an index block with no data block"},
      {patched(image, msb::kIndexBlocksOffset, 300), "more index blocks than the top level holds"},
      {patched(image, msb::kDataBlocksOffset, 0), "no data block"},
      {patched(image, msb::kDataBlocksOffset, 256), "D belongs to one index block"},
      {patched(patched(image, msb::kDataBlocksOffset, 400), msb::kIndexBlocksOffset, 2), "D past the file"},
      {patched(image, msb::kDataBlocksOffset, 0xFFFFFFFF), "D huge"},
      {patched(image, msb::kIndexBlocksOffset, 0x80000000), "L huge"},
      {image.substr(0, image.size() - 1), "the last block cut short"},
      {image.substr(0, 600), "truncated after the header"},
      {image.substr(0, 100), "shorter than the header"},
      {"", "empty"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    write_bytes(dir_ / "bxnUS.MSB", cases[i].bytes);
    ScopedHandle h;
    EXPECT_EQ(open_here(h.h), 0u);
    EXPECT_EQ(h.h.mode, kMessageModeNoFile);
  }
  write_bytes(dir_ / "bxnUS.MSB", patched(image, msb::kVersionOffset, 1));
  ScopedHandle version1;
  EXPECT_GT(open_here(version1.h), 0u) << "version 1 is read like version 2";
  // A refused file of the language falls through to the AMERICAN one.
  write_bytes(dir_ / "bxnD.MSB", patched(image, msb::kVersionOffset, 3));
  // bxnUS.MSB still holds the version 1 image written above; without it this open would end with
  // no file.
  ScopedHandle german;
  open_here(german.h, "GERMAN");
  EXPECT_EQ(german.h.mode, kMessageModeFile);
}

TEST_F(HandleOpen, ReadsTheSetNameCodedOrPlain) {
  std::string image = compile("charset WE8ISO8859P1\n1 0 \"K\xC3\xA4se\"\n");
  // The plain name has as many characters as the coded one, 12, so the zero byte after it stays in
  // place and still ends it.
  std::memcpy(image.data(), "WE8ISO8859P1", 12);
  write_bytes(dir_ / "bxnUS.MSB", image);
  ScopedHandle h;
  open_here(h.h);
  ASSERT_NE(h.h.file_set, nullptr);
  EXPECT_STREQ(h.h.file_set->name, "WE8ISO8859P1");
  // The default user's set has no a-umlaut, so the conversion puts "?" in its place.
  EXPECT_STREQ(message_lookup(h.h, 1), "K?se");

  // A set the table does not know: the texts are copied as they are.
  std::memcpy(image.data(), "NOSUCHSET\0", 10);
  // The ten bytes copied include a zero after NOSUCHSET, which cuts off the "P1" left from the
  // longer name.
  write_bytes(dir_ / "bxnUS.MSB", image);
  open_here(h.h);
  EXPECT_EQ(h.h.file_set, nullptr);
  EXPECT_STREQ(message_lookup(h.h, 1), "K\xE4se");
}

TEST_F(HandleOpen, FailedOpensFillTheErrorRecord) {
  write_msb("bxnUS.MSB", numbered_source(1));
  struct Case {
    // The call that fails, at its first use. Running out of descriptors (EMFILE, ENFILE) has its
    // own detail, 1082; another open error gives 1070, and a failed read changes the code to 9207.
    unsigned op;
    int error;
    std::int16_t code;
    std::int16_t detail;
  } cases[] = {
      {kFaultOpen, EMFILE, 9204, 1082},
      {kFaultOpen, ENFILE, 9204, 1082},
      {kFaultOpen, EACCES, 9204, 1070},
      {kFaultRead, EIO, 9207, 1067},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ScopedHandle h;
    fault_arm(cases[i].op, 1, cases[i].error);
    open_here(h.h);
    // Disarmed before the checks, so a fault that did not fire cannot hit a later file operation.
    fault_disarm();
    // The first try failed; the second, of the same AMERICAN file, is not made.
    EXPECT_EQ(h.h.mode, kMessageModeNoFile);
    EXPECT_EQ(h.h.error.code, cases[i].code);
    EXPECT_EQ(h.h.error.detail, cases[i].detail);
    EXPECT_EQ(h.h.error.os_error, cases[i].error);
  }
  // 200 bytes open well but end inside the first 512-byte block. The code is that of a read error,
  // with detail 1068 instead of 1067.
  write_bytes(dir_ / "bxnUS.MSB", std::string(200, 'x'));
  ScopedHandle short_file;
  open_here(short_file.h);
  EXPECT_EQ(short_file.h.error.code, 9207);
  EXPECT_EQ(short_file.h.error.detail, 1068);

  std::filesystem::remove(dir_ / "bxnUS.MSB");
  ScopedHandle missing;
  open_here(missing.h);
  EXPECT_EQ(missing.h.error.code, 9204);
  EXPECT_EQ(missing.h.error.detail, 1070);

  // A FIFO or a directory is refused at the open, without waiting for a writer.
  ::alarm(20);  // a safety net only
  // Opening a FIFO for reading normally blocks until a writer comes; if that happened here, the
  // alarm would end the process after 20 seconds.
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "directory");
    const std::string special = (dir_ / "bxnUS.MSB").string();
    ASSERT_EQ(fifo ? ::mkfifo(special.c_str(), 0644) : ::mkdir(special.c_str(), 0755), 0);
    ScopedHandle refused;
    open_here(refused.h);
    EXPECT_EQ(refused.h.mode, kMessageModeNoFile);
    EXPECT_EQ(refused.h.error.code, 9204);
    EXPECT_EQ(refused.h.error.detail, 1070);
    EXPECT_EQ(refused.h.error.os_error, EINVAL);
    // Both rounds use the same name, so mkdir would fail with EEXIST if the FIFO were still there.
    std::filesystem::remove(special);
  }
  ::alarm(0);
}

TEST_F(HandleOpen, AnExplicitPathIsUsedForBothTries) {
  write_msb("any name.bin", numbered_source(3));
  ScopedHandle h;
  // The directory is null and the name fits no facility or language, so only the given path can
  // lead to the file, whatever the language.
  EXPECT_GT(open_path(h.h, "any name.bin", "GERMAN"), 0u);
  EXPECT_EQ(message_lookup(h.h, 3), test::text_of(3));
}

TEST_F(HandleOpen, ReopeningAHandleGivesBackItsFile) {
  write_msb("bxnUS.MSB", numbered_source(3));
  ScopedHandle h;
  open_here(h.h);
  int first_fd = h.h.fd;
  // Without a real descriptor here, two failed opens could compare equal below.
  ASSERT_GE(first_fd, 0);
  open_here(h.h);
  // POSIX gives out the lowest free descriptor, so a first file left open would force a different
  // number. Nothing else may open or close files between the two opens.
  EXPECT_EQ(h.h.fd, first_fd) << "the first descriptor was closed and is reused";
}

}  // namespace
}  // namespace bmx
