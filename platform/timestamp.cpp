// Time stamps: the current calendar time, and the sortable and twelve-hour
// text forms of a time value in local time (formatting and reading back).
#include "platform/timestamp.hpp"

#include <cstring>

namespace bmx {
namespace {

constexpr std::size_t kFormatSize = 21;  // the caller's buffer holds at least this much

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads min..max digits at `p` into `value`; advances `p` and counts the digits
// into `digits`. False if there are too few or too many.
bool read_number(const char*& p, int min_digits, int max_digits, int& value, int& digits) {
  digits = 0;
  value = 0;
  while (is_digit(*p)) {
    if (++digits > max_digits) return false;
    value = value * 10 + (*p - '0');
    ++p;
  }
  return digits >= min_digits;
}

bool read_number(const char*& p, int min_digits, int max_digits, int& value) {
  int digits = 0;
  return read_number(p, min_digits, max_digits, value, digits);
}

int days_in_month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool expect(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

// The value time_fix set, when it is set.
struct FixedTime {
  bool set = false;
  std::time_t value = 0;
};

FixedTime& fixed_time() {
  static FixedTime fixed;
  return fixed;
}

}  // namespace

void time_fix(const std::time_t* value) {
  fixed_time().set = value != nullptr;
  fixed_time().value = value ? *value : 0;
}

std::time_t time_now(std::time_t* out) {
  std::time_t now = fixed_time().set ? fixed_time().value : std::time(nullptr);
  if (out) *out = now;
  return now;
}

std::size_t time_format(std::time_t value, char* out, bool sortable) {
  out[0] = '\0';
  std::tm local{};
  if (localtime_r(&value, &local) == nullptr) return 0;
  if (sortable) return std::strftime(out, kFormatSize, "%Y.%m.%d.%H.%M.%S", &local);
  // The half-day is written here, not by %p: a locale other than "C" (a GUI
  // toolkit sets the user's) would write another word or none, and
  // time_parse could no longer tell the afternoon.
  std::size_t length = std::strftime(out, kFormatSize - 2, "%m/%d/%y %I:%M:%S ", &local);
  if (length == 0) return 0;
  std::memcpy(out + length, local.tm_hour >= 12 ? "PM" : "AM", 3);
  return length + 2;
}

std::time_t time_parse(const char* text, std::time_t* out) {
  std::time_t result = -1;
  int month = 0, day = 0, year = 0, year_digits = 0, hour = 0, minute = 0, second = 0;
  const char* p = text ? text : "";
  bool ok = read_number(p, 1, 2, month) && expect(p, '/') && read_number(p, 1, 2, day) &&
                  expect(p, '/') && read_number(p, 1, 4, year, year_digits) && expect(p, ' ') &&
                  read_number(p, 1, 2, hour) && expect(p, ':') && read_number(p, 1, 2, minute) &&
                  expect(p, ':') && read_number(p, 1, 2, second);
  while (ok && *p == ' ') ++p;
  const bool half_day = ok && *p != 0;
  // Two-digit years pivot as %y does (69-99 => 19xx, else 20xx) so that what
  // time_format writes reads back as itself; three digits count from 1900, as
  // the calendar's own year field does; four digits are the year itself.
  if (ok) {
    if (year_digits <= 2) year += year >= 69 ? 0 : 100;
    else if (year_digits == 4) year -= 1900;
  }
  // A field out of its range is no date (mktime would carry it into another).
  const int calendar_year = year + 1900;
  if (ok && (month < 1 || month > 12 || day < 1 || day > days_in_month(calendar_year, month) || minute > 59 ||
             second > 59 || (half_day ? hour < 1 || hour > 12 : hour > 23) ||
             (half_day && *p != 'A' && *p != 'a' && *p != 'P' && *p != 'p')))
    ok = false;
  if (ok) {
    if (half_day && hour == 12) hour = 0;  // 12 AM is midnight, 12 PM noon (with the 12 added below)
    if (*p == 'P' || *p == 'p') hour += 12;
    std::tm fields{};
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_year = year;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;  // let mktime decide whether summer time applies
    result = std::mktime(&fields);
  }
  if (out) *out = result;
  return result;
}

}  // namespace bmx
