// Engine file streams: whole-file loading up to 65 533 bytes and buffered
// reading beyond, the text-mode view of CR LF in both, push-back, opening
// failures and their statuses, held profile writes, and allocation failure.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstddef>
#include <string>

#include "common/temp_dir.hpp"
#include "engine/context.hpp"
#include "engine/exhaust.hpp"
#include "engine/stream.hpp"
#include "platform/fault.hpp"
#include "platform/ini_cache.hpp"
#include "platform/paths.hpp"

namespace bmx::engine {
namespace {

using test::read_bytes;
using test::write_bytes;

// Everything up to the end, the status that ended it returned through `last`.
std::string drain(FileStream* s, Status& last) {
  std::string out;
  char c = 0;
  while ((last = stream_get(s, c)) == kOk) out += c;
  return out;
}

// The count includes the entries "." and ".." and the descriptor that opendir itself holds, so
// only the difference between two calls means anything. If the directory cannot be opened the
// result is 0.
int open_descriptors() {
  int count = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (d != nullptr && ::readdir(d) != nullptr) ++count;
  if (d != nullptr) ::closedir(d);
  return count;
}

// Each test works on files in its own temporary directory. The helpers build on each other: open
// fills in the directory part, and read_all writes a file, opens it and drains it.
class StreamTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    engine_fail_alloc_after(0);
  }
  // Opens the file `name` of the temporary directory by its four parts.
  Status open(const char* name, const char* ext, bool whole, FileStream*& s) {
    // The second part, which names a subdirectory, is left out by passing null.
    return stream_open_read(dir_.c_str(), nullptr, name, ext, whole, s);
  }
  // Writes `content` to data.rgs, reads it back to the end and returns the text as the stream
  // presents it. EXPECT is used throughout because ASSERT needs a function that returns void. If
  // the open fails, s stays null and drain stops at its first call, since a null stream answers
  // kFailure.
  std::string read_all(const std::string& content, bool whole, bool& in_memory) {
    write_bytes(path("data.rgs"), content);
    FileStream* s = nullptr;
    EXPECT_EQ(open("data", "rgs", whole, s), kOk);
    in_memory = stream_in_memory(s);
    Status last = kOk;
    std::string got = drain(s, last);
    EXPECT_EQ(last, kStreamEnd);
    stream_close(s);
    return got;
  }
};

TEST_F(StreamTest, LoadsWholeUpTo65533BytesAndStreamsBeyond) {
  // `whole` is what the caller asks for and `in_memory` what it should get. The request is
  // honoured up to 65533 bytes; at 65534 the open still succeeds but the stream is buffered.
  // Without the request even 10 bytes are buffered.
  struct Case {
    std::size_t size;
    bool whole;
    bool in_memory;
  };
  const Case cases[] = {
      {0, true, true},          {1, true, true},      {65533, true, true},
      {65534, true, false},     {200000, true, false}, {10, false, false},
      {65533, false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].size << " bytes");
    std::string content(cases[i].size, 'x');
    // Every 97th byte is replaced by a letter that changes with its offset: offset 0 gets 'a', 97
    // gets 't' (97 % 26 = 19), 194 gets 'm'. A block that is lost, repeated or swapped then shows
    // in the comparison, which a run of plain 'x' would hide. No CR occurs, so translation leaves
    // the content as it is.
    for (std::size_t k = 0; k < content.size(); k += 97) content[k] = static_cast<char>('a' + k % 26);
    bool in_memory = false;
    EXPECT_EQ(read_all(content, cases[i].whole, in_memory), content);
    EXPECT_EQ(in_memory, cases[i].in_memory);
  }
}

TEST_F(StreamTest, CrLfReadsAsLfInBothPaths) {
  // Each CR LF pair reads as LF, pairs taken from the left; a lone CR stays.
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"a\r\nb", "a\nb"},   {"\r\n", "\n"},         {"\r\r\n", "\r\n"},
      {"a\r", "a\r"},       {"\r", "\r"},           {"\n\r", "\n\r"},
      {"\r\n\r\n", "\n\n"}, {"x\r\ry", "x\r\ry"},   {"\r\n\n\r", "\n\n\r"},
  };
  // In "\r\r\n" the first CR is followed by another CR and stays, while the second joins the LF,
  // which gives "\r\n". In "a\r" the CR is the last byte, so it must be delivered although there
  // is no next byte to compare it with.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    for (bool whole : {true, false}) {
      SCOPED_TRACE(testing::Message() << "row " << i << ": \"" << test::escape(cases[i].bytes)
                                      << (whole ? "\" loaded whole" : "\" buffered"));
      bool in_memory = false;
      EXPECT_EQ(test::escape(read_all(cases[i].bytes, whole, in_memory)), test::escape(cases[i].text));
    }
  }
}

TEST_F(StreamTest, CrLfAcrossBufferRefillsOfALargeFile) {
  // CR LF pairs at every offset modulo 3: for any buffer size, some shift puts
  // a CR as the last byte of a fill with its LF in the next one.
  for (std::size_t shift = 0; shift < 3; ++shift) {
    // Pairs start at offset shift + 3k, each with its CR one byte later. If a fill held 4096
    // bytes, for example, its last byte would be offset 4095, a multiple of 3, and shift 2 would
    // put a CR there (2 + 1 = 3).
    SCOPED_TRACE(testing::Message() << "shift " << shift);
    std::string content(shift, 'y');
    std::string text(shift, 'y');
    // The size must stay well above 65533 so that the stream is buffered. With shift 0 the loop
    // ends after 66667 triples, at 200001 bytes of content and 133334 characters of text.
    while (content.size() < 200000) {
      content += "x\r\n";
      text += "x\n";
    }
    content += "\r";  // a lone CR at the very end stays
    text += "\r";
    // Starts as the opposite of the expected value, so the check below passes only if read_all has
    // set it.
    bool in_memory = true;
    const std::string got = read_all(content, true, in_memory);
    EXPECT_FALSE(in_memory);
    // Compared through EXPECT_TRUE so that a failure prints two lengths instead of two strings of
    // more than 130000 characters.
    EXPECT_TRUE(got == text) << "lengths " << got.size() << " and " << text.size();
  }
}

TEST_F(StreamTest, WholeLoadLimitCountsBytesOnDiskBeforeTranslation) {
  // 65 533 bytes on disk with line ends: loaded whole, and shorter once read.
  std::string content;
  std::string text;
  // Adds 32766 pairs, 65532 bytes, and stops because one more pair would make 65534. The 'z' after
  // the loop fills the last byte up to the limit, and the text read back has 32767 characters.
  while (content.size() + 2 <= 65533) {
    content += "\r\n";
    text += '\n';
  }
  content += 'z';
  text += 'z';
  ASSERT_EQ(content.size(), 65533u);
  bool in_memory = false;
  EXPECT_EQ(read_all(content, true, in_memory), text);
  EXPECT_TRUE(in_memory);
}

TEST_F(StreamTest, AWholeFileTakesBackAsManyCharactersAsWereRead) {
  write_bytes(path("data.rgs"), "abc");
  FileStream* s = nullptr;
  ASSERT_EQ(open("data", "rgs", true, s), kOk);
  ASSERT_TRUE(stream_in_memory(s));
  EXPECT_EQ(stream_unget(s, 'q'), kFailure);  // at the buffer start
  char c = 0;
  ASSERT_EQ(stream_get(s, c), kOk);
  ASSERT_EQ(stream_get(s, c), kOk);
  ASSERT_EQ(stream_get(s, c), kOk);
  // Reading at the end must not move the position. After these two calls there is still room to
  // give back exactly the three characters that were read.
  EXPECT_EQ(stream_get(s, c), kStreamEnd);
  EXPECT_EQ(stream_get(s, c), kStreamEnd);
  // No depth limit, and the character given back is the one read next.
  EXPECT_EQ(stream_unget(s, '3'), kOk);
  // The characters given back differ from those read, so the drain below shows that they replace
  // "abc" in the buffer. They come out in reverse order of being pushed, as "123".
  EXPECT_EQ(stream_unget(s, '2'), kOk);
  EXPECT_EQ(stream_unget(s, '1'), kOk);
  // The fourth push-back has no room left. It must also leave no trace, which the drain confirms
  // by starting with '1'.
  EXPECT_EQ(stream_unget(s, '0'), kFailure);
  Status last = kOk;
  EXPECT_EQ(drain(s, last), "123");
  EXPECT_EQ(last, kStreamEnd);
  stream_close(s);
}

TEST_F(StreamTest, BufferedPushBackTakesOneCharacter) {
  write_bytes(path("data.rgs"), "ab");
  FileStream* s = nullptr;
  ASSERT_EQ(open("data", "rgs", false, s), kOk);
  ASSERT_FALSE(stream_in_memory(s));
  EXPECT_EQ(stream_unget(s, 'x'), kOk);  // allowed even before the first read
  // The refused character must not displace the one already held: the next read still gives 'x',
  // and after it the file starts at its first byte.
  EXPECT_EQ(stream_unget(s, 'y'), kFailure);
  char c = 0;
  ASSERT_EQ(stream_get(s, c), kOk);
  EXPECT_EQ(c, 'x');
  ASSERT_EQ(stream_get(s, c), kOk);
  EXPECT_EQ(c, 'a');
  // Where char is signed this byte has the value -1, commonly the value of EOF too. It must come
  // back as a character and must not be taken for the end or for an empty push-back slot.
  EXPECT_EQ(stream_unget(s, '\xFF'), kOk);  // any byte
  ASSERT_EQ(stream_get(s, c), kOk);
  EXPECT_EQ(c, '\xFF');
  ASSERT_EQ(stream_get(s, c), kOk);
  EXPECT_EQ(c, 'b');
  EXPECT_EQ(stream_get(s, c), kStreamEnd);
  EXPECT_EQ(stream_unget(s, 'z'), kOk);  // after the end too
  ASSERT_EQ(stream_get(s, c), kOk);
  EXPECT_EQ(c, 'z');
  // The character pushed back after the end is delivered once, and then the stream reports its end
  // again.
  EXPECT_EQ(stream_get(s, c), kStreamEnd);
  EXPECT_EQ(stream_get(s, c), kStreamEnd);
  stream_close(s);
}

TEST_F(StreamTest, EmptyFileLoadedWholeHasNoBuffer) {
  write_bytes(path("empty.rgs"), "");
  FileStream* s = nullptr;
  ASSERT_EQ(open("empty", "rgs", true, s), kOk);
  EXPECT_TRUE(stream_in_memory(s));
  char c = 0;
  EXPECT_EQ(stream_get(s, c), kStreamEnd);
  // Nothing can have been read, so there is no room to give anything back. A buffered stream
  // differs here, as it accepts one character before its first read.
  EXPECT_EQ(stream_unget(s, 'a'), kFailure);
  stream_close(s);
}

TEST_F(StreamTest, AMissingFileIsRefusedAndNamesMatchWithoutRegardToCase) {
  write_bytes(path("present.rgs"), "x");
  struct Case {
    const char* name;
    bool whole;
    Status status;
  };
  const Case cases[] = {
      {"missing", true, kNoSuchFile},  // the size query fails first
      {"missing", false, kFailure},
      {"PRESENT", true, kOk},  // names match without regard to case
      {"present", false, kOk},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << cases[i].name);
    FileStream* s = nullptr;
    EXPECT_EQ(open(cases[i].name, "rgs", cases[i].whole, s), cases[i].status);
    // The stream pointer is null exactly when the open fails, which is how callers can tell that
    // there is nothing to close.
    EXPECT_EQ(s == nullptr, cases[i].status != kOk);
    if (s != nullptr) {
      // The expected path is composed from the spelling that was asked for, so "PRESENT" is looked
      // up under that spelling although the file was created as "present.rgs".
      EXPECT_EQ(stream_path(s), path_compose(dir_.c_str(), nullptr, cases[i].name, "rgs"));
      char c = 0;
      EXPECT_EQ(stream_get(s, c), kOk);
      EXPECT_EQ(c, 'x');
    }
    // Runs for the refused rows as well, since closing a null stream is allowed.
    stream_close(s);
  }
}

TEST_F(StreamTest, EmptyPathOpensNothing) {
  FileStream* s = nullptr;
  // Null and empty parts count alike as missing. A buffered open with no path succeeds and gives a
  // stream without a file, on which reading fails with kFailure and does not report an end.
  ASSERT_EQ(stream_open_read(nullptr, "", nullptr, "", false, s), kOk);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(stream_path(s), "");
  char c = 0;
  EXPECT_EQ(stream_get(s, c), kFailure);
  EXPECT_EQ(stream_unget(s, 'a'), kFailure);
  stream_close(s);

  EXPECT_EQ(stream_open_read(nullptr, nullptr, nullptr, nullptr, true, s), kNoSuchFile);
  // s still held the pointer of the stream closed above, so this shows that a failing open sets it
  // to null.
  EXPECT_EQ(s, nullptr);

  ASSERT_EQ(stream_open_write(nullptr, nullptr, nullptr, nullptr, s), kOk);
  EXPECT_EQ(stream_get(s, c), kFailure);
  stream_close(s);
}

TEST_F(StreamTest, ANullStreamFailsEveryCallAndTouchesNothing) {
  char c = 'k';
  EXPECT_EQ(stream_get(nullptr, c), kFailure);
  // The output character keeps its value when the call fails.
  EXPECT_EQ(c, 'k');
  EXPECT_EQ(stream_unget(nullptr, 'a'), kFailure);
  EXPECT_EQ(stream_path(nullptr), "");
  EXPECT_FALSE(stream_in_memory(nullptr));
  stream_close(nullptr);
}

TEST_F(StreamTest, FileIsHeldOpenOnlyWhenNotInMemory) {
  write_bytes(path("small.rgs"), "abc");
  write_bytes(path("large.rgs"), std::string(70000, 'x'));
  // The baseline is taken before either open. The small file must be closed again by the time its
  // open returns, while the large one, over the limit, keeps one descriptor until stream_close.
  const int before = open_descriptors();
  FileStream* small = nullptr;
  FileStream* large = nullptr;
  ASSERT_EQ(open("small", "rgs", true, small), kOk);
  EXPECT_EQ(open_descriptors(), before);
  ASSERT_EQ(open("large", "rgs", true, large), kOk);
  EXPECT_EQ(open_descriptors(), before + 1);
  stream_close(large);
  stream_close(small);
  EXPECT_EQ(open_descriptors(), before);
}

// A FIFO or a directory by the stream's name: refused at the open with 20,
// without waiting for a writer, whether loaded whole or buffered; an open for
// writing refuses them too (29), without waiting for a reader.
TEST_F(StreamTest, ASpecialFileIsRefusedAtTheOpen) {
  ::alarm(20);  // a safety net only
  // Opening a FIFO normally blocks until its other end is opened, so an open that waits would hang
  // the test. The alarm then ends the process after 20 seconds.
  ASSERT_EQ(::mkfifo(path("fifo.rgs").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(path("dir.rgs").c_str(), 0755), 0);
  for (const char* name : {"fifo", "dir"}) {
    for (bool whole : {true, false}) {
      SCOPED_TRACE(std::string(name) + (whole ? ", whole" : ", buffered"));
      FileStream* s = nullptr;
      EXPECT_EQ(open(name, "rgs", whole, s), kCannotRead);
      EXPECT_EQ(s, nullptr);
    }
    FileStream* w = nullptr;
    EXPECT_EQ(stream_open_write(dir_.c_str(), nullptr, name, "rgs", w), kFailure);
    EXPECT_EQ(w, nullptr);
  }
  // The refused open for writing must leave the FIFO in place and not put a regular file there.
  EXPECT_TRUE(std::filesystem::is_fifo(path("fifo.rgs")));
  ::alarm(0);
}

TEST_F(StreamTest, AFailedOpenOrReadFailsTheStreamAndTheFailureStays) {
  write_bytes(path("small.rgs"), "abc");
  write_bytes(path("large.rgs"), std::string(70000, 'x'));
  FileStream* s = nullptr;

  fault_arm(kFaultOpen, 1, EACCES);
  EXPECT_EQ(open("small", "rgs", true, s), kFailure);
  EXPECT_EQ(s, nullptr);
  fault_arm(kFaultOpen, 1, EACCES);
  // The large file takes the buffered path even though a whole load is requested, so this covers a
  // failing open on that path and the one above covers it for the whole load.
  EXPECT_EQ(open("large", "rgs", true, s), kFailure);
  EXPECT_EQ(s, nullptr);

  // A whole load reads the file during the open, so a read error is reported there and no stream
  // is returned.
  fault_arm(kFaultRead, 1, EIO);
  EXPECT_EQ(open("small", "rgs", true, s), kFailure);
  EXPECT_EQ(s, nullptr);

  // Buffered: the error flag stays set.
  ASSERT_EQ(open("large", "rgs", true, s), kOk);
  char c = 0;
  ASSERT_EQ(stream_get(s, c), kOk);
  for (int i = 1; i < 40000; ++i) ASSERT_EQ(stream_get(s, c), kOk);  // past the first fill
  fault_arm(kFaultRead, 1, EIO);
  // The drain first hands out what is still buffered and then reaches the failing read. It must
  // end with kFailure, because kStreamEnd would make a file cut short by an error look complete.
  Status last = kOk;
  drain(s, last);
  EXPECT_EQ(last, kFailure);
  EXPECT_EQ(stream_get(s, c), kFailure);
  stream_close(s);
}

TEST_F(StreamTest, HeldProfileWritesAreReadAndNeverLandOnANewFile) {
  const std::string file = path("held.ini");
  write_bytes(file, "[S]\r\n");
  // The new key may still be held in the profile cache at this point. The drain below must see
  // "k=v" all the same, so opening a file for reading has to take held writes into account.
  ASSERT_TRUE(ini_write_string(file, "S", "k", "v"));
  FileStream* s = nullptr;
  ASSERT_EQ(open("held", "ini", false, s), kOk);
  Status last = kOk;
  EXPECT_EQ(drain(s, last), "[S]\nk=v\n");
  stream_close(s);

  ASSERT_TRUE(ini_write_string(file, "S", "k", "w"));
  ASSERT_EQ(stream_open_write(dir_.c_str(), nullptr, "held", "ini", s), kOk);
  stream_close(s);
  // Flushing after the close gives a write that is still held its chance to reach the disk. The
  // file must stay empty, so the open for writing has to settle "k=w" before it empties the file.
  EXPECT_EQ(ini_flush_all(), kOk);
  EXPECT_EQ(read_bytes(file), "");
}

TEST_F(StreamTest, WriteCreatesOrEmptiesTheFile) {
  write_bytes(path("old.rgs"), "contents");
  FileStream* s = nullptr;
  for (const char* name : {"old", "new"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(stream_open_write(dir_.c_str(), nullptr, name, "rgs", s), kOk);
    char c = 0;
    EXPECT_EQ(stream_get(s, c), kFailure);
    EXPECT_EQ(stream_unget(s, 'a'), kFailure);
    stream_close(s);
    EXPECT_EQ(read_bytes(path(std::string(name) + ".rgs")), "");
  }
  // A missing directory is not created on the way; the open fails and clears the pointer left over
  // from the loop.
  EXPECT_EQ(stream_open_write(dir_.c_str(), "nodir", "x", "rgs", s), kFailure);
  EXPECT_EQ(s, nullptr);
}

TEST_F(StreamTest, ExhaustedMemoryWhileOpeningGivesStatus5) {
  write_bytes(path("small.rgs"), "abc");
  write_bytes(path("large.rgs"), std::string(70000, 'x'));
  FileStream* s = nullptr;
  for (const char* name : {"small", "large"}) {
    for (bool whole : {true, false}) {
      SCOPED_TRACE(testing::Message() << name << (whole ? " loaded whole" : " buffered"));
      const long allocations = test::exhaust_each_allocation(
          [&] {
            // The callable returns true when the open failed, and the second one closes the
            // stream. Running out of memory must show as kNoMemory, never as a general failure,
            // and must leave no stream behind.
            const Status st = open(name, "rgs", whole, s);
            EXPECT_TRUE(st == kOk || st == kNoMemory) << st;
            EXPECT_EQ(s == nullptr, st != kOk);
            return st != kOk;
          },
          [&] { stream_close(s); });
      EXPECT_EQ(allocations, 2);  // the stream record, then its buffer
    }
  }
  const long allocations = test::exhaust_each_allocation(
      [&] { return stream_open_write(dir_.c_str(), nullptr, "w", "rgs", s) == kNoMemory; },
      [&] { stream_close(s); });
  // A stream opened for writing makes one allocation where one for reading makes two.
  EXPECT_EQ(allocations, 1);
}

}  // namespace
}  // namespace bmx::engine
