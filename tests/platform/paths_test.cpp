// Splitting and composing DOS path texts: one table of paths with their four
// parts (each composes back to its path), and a table of compositions.
#include <gtest/gtest.h>

#include "platform/paths.hpp"

namespace bmx {
namespace {

// One row of the split table. In each row at most one of the two directory fields is filled, and a
// part that is absent is an empty text, not null, since the test compares every part.
struct SplitCase {
  const char* path;
  const char* absolute_dir;
  // A drive letter without a root counts as relative: X:F gives X: here and F as the base. The
  // drive must be a letter, so 1:F is all base.
  const char* relative_dir;
  // Keeps any dot that does not start an extension: F. and .. stay whole here with an empty
  // extension, which is how the final dot survives composing.
  const char* base;
  // Text after the last dot of the name, without the dot: A.B.C gives A.B and C. A dot in a
  // directory does not count, so A.B\F has no extension.
  const char* extension;
  // Needed where a dropped separator was a forward slash, because composing puts a backslash
  // there: C:/D/F.X comes back as C:/D\F.X. C:/F.X needs no entry, as its root keeps the slash.
  const char* composed;  // what the parts compose to; null: the path itself
};

// clang-format off
const SplitCase kSplitCases[] = {
    {"",                    "",              "",       "",    "",    nullptr},
    {"C:\\F.X",             "C:\\",          "",       "F",   "X",   nullptr},
    {"F",                   "",              "",       "F",   "",    nullptr},
    {"A\\..\\B",            "",              "A\\..",  "B",   "",    nullptr},
    {"C:\\DIR.X\\F",        "C:\\DIR.X",     "",       "F",   "",    nullptr},
    {"X:F",                 "",              "X:",     "F",   "",    nullptr},
    {"C:\\D\\",             "C:\\D\\",       "",       "",    "",    nullptr},
    {"C:\\A.B.C",           "C:\\",          "",       "A.B", "C",   nullptr},
    {"C:\\A\\B\\F.X",       "C:\\A\\B",      "",       "F",   "X",   nullptr},
    {"\\F.INI",             "\\",            "",       "F",   "INI", nullptr},
    {"\\",                  "\\",            "",       "",    "",    nullptr},
    {"X:",                  "",              "X:",     "",    "",    nullptr},
    {"x:A\\F.X",            "",              "x:A",    "F",   "X",   nullptr},
    {"A\\B\\",              "",              "A\\B\\", "",    "",    nullptr},
    {"A.B\\F",              "",              "A.B",    "F",   "",    nullptr},
    {"F.",                  "",              "",       "F.",  "",    nullptr},
    {"C:\\D\\F.",           "C:\\D",         "",       "F.",  "",    nullptr},
    {"..",                  "",              "",       "..",  "",    nullptr},
    {".ini",                "",              "",       "",    "ini", nullptr},
    {"1:F",                 "",              "",       "1:F", "",    nullptr},
    {"\\\\SRV\\SHR\\F.X",   "\\\\SRV\\SHR",  "",       "F",   "X",   nullptr},
    {"/",                   "/",             "",       "",    "",    nullptr},
    {"/srv/brimax/",        "/srv/brimax/",  "",       "",    "",    nullptr},
    {"/srv/brimax/x.ini",   "/srv/brimax",   "",       "x",   "ini", "/srv/brimax\\x.ini"},
    {"C:/D/F.X",            "C:/D",          "",       "F",   "X",   "C:/D\\F.X"},
    {"C:/F.X",              "C:/",           "",       "F",   "X",   nullptr},
    {"a/b.c/d",             "",              "a/b.c",  "d",   "",    "a/b.c\\d"},
    {"A\\B/C.D",            "",              "A\\B",   "C",   "D",   "A\\B\\C.D"},
    {"C:\\\\F",             "C:\\\\",        "",       "F",   "",    nullptr},
    {"\\\\%",               "\\\\",          "",       "%",   "",    nullptr},
    {"A\\/F.X",             "",              "A\\/",   "F",   "X",   nullptr},
    {"A\\C:\\F",            "",              "A\\C:",  "F",   "",    nullptr},
};
// clang-format on

TEST(PathSplit, GivesFourPartsThatComposeBackToThePath) {
  for (std::size_t i = 0; i < std::size(kSplitCases); ++i) {
    const SplitCase& c = kSplitCases[i];
    // The checks below are non-fatal, so one run can report several rows; the trace tells which
    // row each failure belongs to.
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << c.path);
    const PathParts parts = path_split(c.path);
    EXPECT_EQ(parts.absolute_dir, c.absolute_dir);
    EXPECT_EQ(parts.relative_dir, c.relative_dir);
    EXPECT_EQ(parts.base, c.base);
    EXPECT_EQ(parts.extension, c.extension);
    // Composes the parts just returned, not the expected ones from the table, so a wrong split can
    // fail here as well.
    EXPECT_EQ(path_compose(parts.absolute_dir.c_str(), parts.relative_dir.c_str(),
                           parts.base.c_str(), parts.extension.c_str()),
              c.composed ? c.composed : c.path);
  }
}

// One row of the composition table. Null and empty inputs both mean that the part is absent; all
// four null and all four empty each give an empty text.
struct ComposeCase {
  // A bare drive gets a backslash here, so C: with F and INI gives C:\F.INI.
  const char* directory;
  // A single dot adds nothing, just like null. Unlike in the directory field, a drive here is
  // joined directly: X: and F give X:F.
  const char* subdirectory;
  const char* name;
  // Given without its dot, which is added even when there is no name: C:\D with only X gives
  // C:\D\.X.
  const char* extension;
  const char* expected;
};

// clang-format off
const ComposeCase kComposeCases[] = {
    {"C:",            nullptr, "F",     "INI",   "C:\\F.INI"},
    {"C:\\D\\",       ".",     "F",     nullptr, "C:\\D\\F"},
    {nullptr,         nullptr, nullptr, nullptr, ""},
    {"",              "",      "",      "",      ""},
    {"C:\\D",         nullptr, nullptr, nullptr, "C:\\D"},
    {"C:\\D",         ".",     nullptr, nullptr, "C:\\D"},
    {"C:\\D",         "",      "F",     "",      "C:\\D\\F"},
    {"C:\\D",         "SUB",   nullptr, nullptr, "C:\\D\\SUB"},
    {"C:\\D",         "SUB",   "F",     "X",     "C:\\D\\SUB\\F.X"},
    {"C:\\D",         "SUB\\", "F",     nullptr, "C:\\D\\SUB\\F"},
    {"C:\\D",         nullptr, nullptr, "X",     "C:\\D\\.X"},
    {nullptr,         "X:",    "F",     nullptr, "X:F"},
    {nullptr,         "A",     "F",     "X",     "A\\F.X"},
    {nullptr,         nullptr, nullptr, "INI",   ".INI"},
    {"/srv/brimax/",  nullptr, "x",     "ini",   "/srv/brimax/x.ini"},
    {"/srv",          "sub/",  "x",     nullptr, "/srv\\sub/x"},
    {"/srv",          nullptr, "x",     "ini",   "/srv\\x.ini"},
};
// clang-format on

TEST(PathCompose, AddsBackslashesOnlyWhereNeeded) {
  for (std::size_t i = 0; i < std::size(kComposeCases); ++i) {
    const ComposeCase& c = kComposeCases[i];
    // The index is needed because expected texts repeat: rows 2 and 3 both expect an empty one.
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << c.expected);
    // Nulls are passed on as they stand, which the split test never does. A part already ending in
    // either slash gets no further separator: /srv, sub/ and x give /srv\sub/x.
    EXPECT_EQ(path_compose(c.directory, c.subdirectory, c.name, c.extension), c.expected);
  }
}

}  // namespace
}  // namespace bmx
