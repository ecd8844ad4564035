// The mnemonic a caption marks: the character after a single '&', folded so
// that Alt+P and Alt+p are one key, and "&&" as a literal ampersand.
#include <gtest/gtest.h>

#include "resources/mnemonic.hpp"

namespace bmx::res {
namespace {

TEST(Mnemonic, IsTheFoldedCharacterAfterASingleAmpersand) {
  const struct {
    const char* caption;
    char32_t key;
  } cases[] = {
      {"&Page:", U'p'},
      {"Re&vert All", U'v'},
      {"Installed &products:", U'p'},
      {"<< &Remove", U'r'},
      {"\xC3\x9C&ber", U'b'},          // "Über", B marked
      {"&\xC3\x84ndern", 0xE4},       // "Ändern": Ä folds to ä
      {"Sch&\xC3\xB6n", 0xF6},        // ö stays ö
      {"A && B", 0},                  // a literal '&'
      {"A && &B", U'b'},              // the mark after a literal '&'
      {"&&&x", U'x'},
      {"Trailing &", 0},
      {"OK", 0},
      {"", 0},
      {"&\xC3", 0},                   // a cut-off UTF-8 sequence marks nothing
      {"&7 days", U'7'},
  };
  for (const auto& c : cases) EXPECT_EQ(mnemonic_of(c.caption), c.key) << '"' << c.caption << '"';
}

}  // namespace
}  // namespace bmx::res
