// The 49 names of the linguistic sort table. The system never orders text
// with a linguistic sort, so the rows carry their names only, no weights.
#include "nls/tables.hpp"

namespace bmx {
namespace {

// Maps linguistic sort names to numbers and back, counting from 0 in row order, so BINARY is 0 and
// GERMAN is 3, and moving a row changes the numbers after it.
constexpr SortRow kRows[] = {
    {"BINARY"},          {"WEST_EUROPEAN"},  {"XWEST_EUROPEAN"}, {"GERMAN"},     {"XGERMAN"},   {"GERMAN_DIN"},
    {"XGERMAN_DIN"},     {"DANISH"},         {"XDANISH"},        {"SPANISH"},    {"XSPANISH"},  {"FINNISH"},
    {"FRENCH"},          {"NORWEGIAN"},      {"SWEDISH"},        {"ITALIAN"},    {"ICELANDIC"}, {"DUTCH"},
    {"XDUTCH"},          {"SWISS"},          {"XSWISS"},         {"ARABIC"},     {"HUNGARIAN"}, {"XHUNGARIAN"},
    {"GREEK"},           {"POLISH"},         {"SLOVAK"},         {"XSLOVAK"},    {"TURKISH"},   {"XTURKISH"},
    {"RUSSIAN"},         {"HEBREW"},         {"LITHUANIAN"},     {"CZECH"},      {"XCZECH"},    {"LATIN"},
    {"THAI_DICTIONARY"}, {"THAI_TELEPHONE"}, {"CROATIAN"},       {"XCROATIAN"},  {"ROMANIAN"},  {"BULGARIAN"},
    {"CATALAN"},         {"XCATALAN"},       {"SLOVENIAN"},      {"XSLOVENIAN"}, {"UKRAINIAN"}, {"ESTONIAN"},
    {"ASCII7"},
};

static_assert(sizeof kRows / sizeof kRows[0] == 49, "the sort table has 49 rows");

}  // namespace

std::size_t sort_count() { return sizeof kRows / sizeof kRows[0]; }

// The index is unsigned, so one bound is enough: 48 gives ASCII7 and 49 gives null.
const SortRow* sort_at(std::uint16_t index) { return index < sort_count() ? &kRows[index] : nullptr; }

// Here 0 is a real result (BINARY), unlike in the language table, so a miss is reported as
// kNoIndex and callers must compare with that.
std::uint16_t sort_index(const char* name, std::size_t length) {
  for (std::size_t i = 0; i < sort_count(); ++i)
    if (nls_name_equal(name, length, kRows[i].name)) return static_cast<std::uint16_t>(i);
  return kNoIndex;
}

}  // namespace bmx
