// Time stamps: both text forms in a fixed zone and in one with summer time,
// and reading the twelve-hour form back (two-digit years pivot at 69).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "platform/timestamp.hpp"

namespace bmx {
namespace {

constexpr const char* kUtc = "UTC0";
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// Runs each test in a chosen time zone and restores the process's own after it.
class TimeZoned : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void use_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  static std::string format(std::time_t value, bool sortable) {
    char out[32];
    std::memset(out, '#', sizeof out);
    const std::size_t length = time_format(value, out, sortable);
    EXPECT_EQ(length, std::strlen(out));
    return out;
  }

  std::optional<std::string> saved_;
};

struct FormatCase {
  const char* zone;
  std::time_t value;
  const char* sortable;
  const char* twelve_hour;
};

// clang-format off
const FormatCase kFormatCases[] = {
    {kUtc,           0,          "1970.01.01.00.00.00", "01/01/70 12:00:00 AM"},
    {kUtc,           1798761599, "2026.12.31.23.59.59", "12/31/26 11:59:59 PM"},
    {kUtc,           1781524800, "2026.06.15.12.00.00", "06/15/26 12:00:00 PM"},
    {kUtc,           1781483400, "2026.06.15.00.30.00", "06/15/26 12:30:00 AM"},
    {kUtc,           1767366245, "2026.01.02.15.04.05", "01/02/26 03:04:05 PM"},
    {kCentralEurope, 1782907200, "2026.07.01.14.00.00", "07/01/26 02:00:00 PM"},  // summer: +2
    {kCentralEurope, 1768478400, "2026.01.15.13.00.00", "01/15/26 01:00:00 PM"},  // winter: +1
    {kCentralEurope, 1798761599, "2027.01.01.00.59.59", "01/01/27 12:59:59 AM"},
};
// clang-format on

TEST_F(TimeZoned, TimeFormatWritesLocalTimeInBothForms) {
  for (std::size_t i = 0; i < std::size(kFormatCases); ++i) {
    const FormatCase& c = kFormatCases[i];
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << c.value << " in " << c.zone);
    use_zone(c.zone);
    EXPECT_EQ(format(c.value, true), c.sortable);
    EXPECT_EQ(format(c.value, false), c.twelve_hour);
  }
}

struct ParseCase {
  const char* text;
  std::time_t expected;  // in UTC; -1 for a text that is not the twelve-hour form
};

// clang-format off
const ParseCase kParseCases[] = {
    {"12/31/26 11:59:59 PM", 1798761599},   // two-digit years pivot: 26 is 2026, not 1926
    {"12/31/68 11:59:59 PM", 3124223999},   // the last year that reads as 20xx
    {"01/01/69 12:00:00 AM", -31536000},    // the first that reads as 19xx
    {"12/31/99 11:59:59 PM", 946684799},
    {"1/1/0 12:00:00 AM",    946684800},
    {"06/15/126 12:00:00 PM", 1781524800},  // three digits count from 1900
    {"1/2/26 3:4:5 PM",      1767366245},   // one digit per field
    {"06/15/26 12:00:00 pm", 1781524800},   // noon: 12 counts as 0, p adds 12
    {"06/15/26 12:30:00 AM", 1781483400},   // half past midnight
    {"06/15/26 11:00:00 AM", 1781521200},
    {"06/15/26 01:00:00 Pm", 1781528400},
    {"06/15/26 01:00:00",    1781485200},   // no half-day: the morning
    {"",                     -1},
    {"06-15-26 01:00:00 PM", -1},
    {"06/15/26 001:00:00 PM", -1},
    {"06/15/26 01:00",       -1},
    {"06/15/2005 12:00:00 PM", 1118836800}, // four digits are the year itself
    {"02/29/2024 01:00:00 AM", 1709168400}, // a leap day
    {"13/45/97 99:99:99",    -1},           // out of range: no date, not a carried one
    {"02/29/2025 01:00:00 AM", -1},         // no such day that year
    {"04/31/26 01:00:00 AM", -1},
    {"0/15/26 01:00:00 AM",  -1},
    {"06/0/26 01:00:00 AM",  -1},
    {"06/15/26 13:00:00 PM", -1},           // the twelve-hour form has hours 1-12
    {"06/15/26 00:30:00 AM", -1},
    {"06/15/26 13:00:00",    1781528400},   // without a half-day field: 0-23
    {"06/15/26 24:00:00",    -1},
    {"06/15/26 01:60:00 AM", -1},
    {"06/15/26 01:00:60 AM", -1},
    {"06/15/26 01:00:00 XM", -1},           // a half-day field must say A or P
};
// clang-format on

TEST_F(TimeZoned, TimeParseReadsTheTwelveHourForm) {
  use_zone(kUtc);
  for (std::size_t i = 0; i < std::size(kParseCases); ++i) {
    const ParseCase& c = kParseCases[i];
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << c.text);
    std::time_t stored = 12345;
    EXPECT_EQ(time_parse(c.text, &stored), c.expected);
    EXPECT_EQ(stored, c.expected);
  }
}

// Everything time_format writes in the twelve-hour form reads back as itself,
// in any zone: noon, midnight, the last second of a year, summer time, now.
TEST_F(TimeZoned, TimeParseReadsBackWhatTimeFormatWrote) {
  const std::time_t now = time_now(nullptr);
  const std::time_t values[] = {1781524800, 1781481600, 1798761599, 946684799, 946684800,
                                3124220399, 1782907200, 1768478400, now};
  for (const char* zone : {kUtc, kCentralEurope}) {
    use_zone(zone);
    for (std::size_t i = 0; i < std::size(values); ++i) {
      SCOPED_TRACE(testing::Message() << "value " << i << " (" << values[i] << ") in " << zone);
      EXPECT_EQ(time_parse(format(values[i], false).c_str(), nullptr), values[i]);
    }
  }
}

// Dates read one after another, across changes of summer time and near
// them, in a skipped hour and in the hour that comes twice, give what mktime
// gives for each alone.
TEST_F(TimeZoned, TimeParseOfManyDatesInARowGivesWhatMktimeGivesForEach) {
  const char* texts[] = {"07/01/26 02:00:00 PM", "01/15/26 01:00:00 PM", "03/29/26 01:59:59 AM",
                         "03/29/26 02:30:00 AM", "03/29/26 03:00:00 AM", "10/25/26 02:30:00 AM",
                         "10/25/26 03:00:00 AM", "10/24/26 02:30:00 AM", "10/26/26 02:30:00 AM",
                         "07/02/26 02:00:00 PM", "12/31/99 11:59:59 PM", "02/29/2028 12:00:00 PM"};
  for (const char* zone : {kCentralEurope, kUtc}) {
    use_zone(zone);
    for (int pass = 0; pass < 2; ++pass)
      for (const char* text : texts) {
        SCOPED_TRACE(testing::Message() << text << " in " << zone << ", pass " << pass);
        int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
        char half = 0;
        ASSERT_EQ(std::sscanf(text, "%d/%d/%d %d:%d:%d %c", &month, &day, &year, &hour, &minute, &second, &half), 7);
        std::tm fields{};
        fields.tm_year = year < 100 ? (year >= 69 ? year : year + 100) : year - 1900;
        fields.tm_mon = month - 1;
        fields.tm_mday = day;
        fields.tm_hour = hour % 12 + (half == 'P' ? 12 : 0);
        fields.tm_min = minute;
        fields.tm_sec = second;
        fields.tm_isdst = -1;
        EXPECT_EQ(time_parse(text, nullptr), std::mktime(&fields));
      }
  }
}

// A fixed time stands for the clock until it is given back, and the clock
// then runs again.
TEST(TimeFix, FixedTimeStandsForTheClockUntilReleased) {
  const std::time_t fixed = 852076800;  // 1997-01-01 00:00:00 UTC
  time_fix(&fixed);
  std::time_t stored = 0;
  EXPECT_EQ(time_now(&stored), fixed);
  EXPECT_EQ(stored, fixed);
  time_fix(nullptr);
  const std::time_t before = std::time(nullptr);
  const std::time_t now = time_now(nullptr);
  EXPECT_GE(now, before);
  EXPECT_LE(now, std::time(nullptr));
}

}  // namespace
}  // namespace bmx
