// Message contexts: the places searched for the file and their order, the
// start-up message boxes and their results, the preloaded cache, and the
// shipped English and German texts end to end.
#include <gtest/gtest.h>

#include <cstring>

#include "common/scoped_restore.hpp"
#include "messages/message_box.hpp"
#include "messages/message_context.hpp"
#include "msb_fixture.hpp"
#include "platform/fault.hpp"

namespace bmx {
namespace {

using test::write_bytes;

using test::numbered_source;
using test::read_bytes;

// A global because the box callback is a plain function that carries no context. SetUp empties it
// before each test, and a test that expects further boxes clears it again itself.
std::vector<std::string> boxes;
void record_box(const char* title, const char* text) { boxes.push_back(std::string(title) + "|" + text); }

std::string box_for(const std::string& failure) {
  return "Brimax Installer|A problem occurred with the Brimax Installer. Try reinstalling it from distribution "
         "media:\n\nOS Failure: " +
         failure;
}

class Context : public test::MsbTest {
 protected:
  void SetUp() override {
    MsbTest::SetUp();
    boxes.clear();
    (void)message_box_set(record_box);
  }
  void TearDown() override {
    // Runs after every test, including those that never opened the context or have closed it
    // already, so it relies on messages_close accepting both.
    messages_close(ctx_);
    MsbTest::TearDown();
  }
  // A file of one message whose text names where it lies.
  void place(const std::string& relative, const std::string& label) {
    // The label becomes the text of message 2601, so looking that number up tells which of several
    // files was opened.
    write_bytes(dir_ / relative, compile("charset US7ASCII\n2601 0 \"" + label + "\"\n"));
  }
  std::string text(int number) {
    std::size_t length = 0;
    const char* t = message_text(ctx_, number, length);
    return t != nullptr ? std::string(t, length) : std::string("<none>");
  }
  MessageContext ctx_;
  // The process's box (message_box_set gives back the one it replaces), put back after each test.
  const test::ScopedRestore box_{[old = message_box_set(nullptr)] { (void)message_box_set(old); }};
};

TEST_F(Context, WithNoFileAnywhereTheBoxShowsAndNothingAnswers) {
  EXPECT_EQ(messages_open(&ctx_, nullptr), kNoSuchFile);
  EXPECT_EQ(boxes, std::vector<std::string>{box_for("Allocation of LMS state handle failed!")});
  EXPECT_FALSE(ctx_.open);
  // Starts at a value other than 0 to show that a failed lookup resets the length. message_copy
  // behaves differently and leaves its output as it was.
  std::size_t length = 99;
  EXPECT_EQ(message_text(ctx_, 2601, length), nullptr);
  EXPECT_EQ(length, 0u);
  std::string copy = "untouched";
  EXPECT_EQ(message_copy(ctx_, 2601, copy), kFailure);
  EXPECT_EQ(copy, "untouched");

  boxes.clear();
  // A null context is a different failure from a missing file: the status is kFailure and the box
  // has its own text.
  EXPECT_EQ(messages_open(nullptr, nullptr), kFailure);
  EXPECT_EQ(boxes, std::vector<std::string>{box_for("Allocation of LMS state structure failed!")});
}

TEST_F(Context, PlacesAreSearchedInOrder) {
  // The current directory, ..\dbs beside it, the translated product place,
  // then the program's data directory.
  std::filesystem::create_directories(dir_ / "work");
  // Working one level down makes the DBS directory under dir_ the one beside the current
  // directory. The profile entry written next leads to the third place.
  std::filesystem::current_path(dir_ / "work");
  write_bytes(dir_ / "WIN.INI", "[Brimax]\nBMXINST=" + path("translated") + "\n");
  struct Place {
    std::string file;
    std::string label;
  } places[] = {
      {"work/bxnUS.MSB", "current"},
      {"DBS/bxnus.msb", "dbs"},
      {"translated/bxnUS.MSB", "translated"},
      {"program/bxnUS.MSB", "program"},
      {"share/bmxadmin/bxnUS.MSB", "installed"},
  };
  std::filesystem::create_directories(dir_ / "program");
  for (const Place& p : places) place(p.file, p.label);
  // All five files exist at the start and each round removes the one that answered, so the next
  // place in the order must answer in the following round. After the last round nothing is left
  // and the open fails.
  for (const Place& p : places) {
    SCOPED_TRACE(p.label);
    ini_cache_clear();
    ASSERT_EQ(messages_open(&ctx_, nullptr), kOk);
    EXPECT_EQ(text(2601), p.label);
    messages_close(ctx_);
    std::filesystem::remove(dir_ / p.file);
  }
  EXPECT_EQ(messages_open(&ctx_, nullptr), kNoSuchFile);
}

TEST_F(Context, AFileOfAnotherVersionIsPassedOver) {
  std::string image = compile("charset US7ASCII\n2601 0 \"current\"\n");
  // Changing this one byte of a compiled file makes it unacceptable. The search must go on to the
  // next place and not stop at the first file with the right name.
  image[50] = 3;
  write_bytes(dir_ / "bxnUS.MSB", image);
  std::filesystem::create_directories(dir_ / "program");
  place("program/bxnUS.MSB", "program");
  ASSERT_EQ(messages_open(&ctx_, nullptr), kOk);
  EXPECT_EQ(text(2601), "program");
}

TEST_F(Context, AnOpenContextHasTheWholeFileInMemory) {
  write_msb("bxnUS.MSB", numbered_source(500, 1, 1), 2);
  ASSERT_EQ(messages_open(&ctx_, nullptr), kOk);
  EXPECT_TRUE(ctx_.open);
  // With two messages to a block, 500 messages fill 250 data blocks of 524 bytes. Together with
  // the 26 bytes of overhead the cache takes 131026 bytes.
  EXPECT_EQ(ctx_.cache.size(), 250u * 524u + 26u);
  EXPECT_EQ(ctx_.handle->mode, kMessageModeLoaded);
  EXPECT_LT(ctx_.handle->fd, 0) << "the file is closed";
  // With the file gone, the lookups that follow can only be answered from memory.
  std::filesystem::remove(dir_ / "bxnUS.MSB");
  EXPECT_EQ(text(499), test::text_of(499));
  std::string copy;
  EXPECT_EQ(message_copy(ctx_, 7, copy), kOk);
  EXPECT_EQ(copy, test::text_of(7));
  EXPECT_EQ(text(501), "Message 501 not found;  product=BMXINST; facility=bxn\n");
  messages_close(ctx_);
  EXPECT_EQ(text(7), "<none>");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Context, ACacheThatCannotBeAllocatedShowsTheBox) {
  write_msb("bxnUS.MSB", numbered_source(10));
  {
    fault_set_alloc_limit(100);
    // Lifts the limit at the end of this block, even if a check fails, so that the comparisons
    // below can allocate again.
    const test::ScopedRestore unlimited([] { fault_set_alloc_limit(0); });
    EXPECT_EQ(messages_open(&ctx_, nullptr), kFailure);
  }
  EXPECT_EQ(boxes, std::vector<std::string>{box_for("Allocation of LMS state cache failed!")});
  EXPECT_FALSE(ctx_.open);
}

TEST_F(Context, TheDefaultBoxWritesToStandardError) {
  message_box_set(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(messages_open(&ctx_, nullptr), kNoSuchFile);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Brimax Installer"), std::string::npos);
  EXPECT_NE(said.find("OS Failure: Allocation of LMS state handle failed!"), std::string::npos);
}

// The shipped sources, compiled into the data directory as the build does.
TEST_F(Context, ShippedTextsFollowTheLanguageEndToEnd) {
  std::filesystem::create_directories(dir_ / "program");
  write_bytes(dir_ / "program/bxnUS.MSB", compile(read_bytes(std::string(BMX_MSG_SOURCE_DIR) + "/bxnus.msg")));
  write_bytes(dir_ / "program/bxnD.MSB", compile(read_bytes(std::string(BMX_MSG_SOURCE_DIR) + "/bxnd.msg")));
  // The u umlaut is FC in Latin-1 and 81 in code page 850, and US7ASCII has no such letter, so '?'
  // stands in. The literals are split after the escape because the "fe" of "fen" would otherwise
  // be read as more hexadecimal digits.
  struct Case {
    const char* nls_lang;
    const char* starts;
  } cases[] = {
      {"", "The shared home cannot be determined"},
      {"GERMAN",
       "Das gemeinsame Verzeichnis ist nicht bestimmbar; pr\xFC"
       "fen Sie"},
      {"GERMAN_GERMANY.US7ASCII", "Das gemeinsame Verzeichnis ist nicht bestimmbar; pr?fen Sie"},
      {"GERMAN_GERMANY.WE8PC850",
       "Das gemeinsame Verzeichnis ist nicht bestimmbar; pr\x81"
       "fen Sie"},
      {"JAPANESE", "The shared home cannot be determined"},  // no Japanese file: the AMERICAN one
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].nls_lang);
    write_bytes(dir_ / "WIN.INI", std::string("[Brimax]\nNLS_LANG=") + cases[i].nls_lang + "\n");
    // Both the profile and the language environment are remembered between calls. Without dropping
    // them, a later row would still be answered in the language of an earlier one.
    ini_cache_clear();
    language_environment_forget();
    ASSERT_EQ(messages_open(&ctx_, nullptr), kOk);
    // Only the beginning is compared, cut to the length of the expected text, so the rest of the
    // shipped message may change freely.
    EXPECT_EQ(test::escape(text(2601).substr(0, std::strlen(cases[i].starts))), test::escape(cases[i].starts));
    messages_close(ctx_);
  }
  // A given environment is used instead of the process's.
  LanguageEnvironment german = env("GERMAN");
  // WIN.INI still says JAPANESE from the last row, which would give the English text, so a German
  // answer shows that the argument takes precedence.
  ASSERT_EQ(messages_open(&ctx_, &german), kOk);
  EXPECT_EQ(text(2607).rfind("Die Konfiguration New Clients", 0), 0u);
}

}  // namespace
}  // namespace bmx
