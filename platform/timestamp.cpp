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

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long days_from_civil(long long year, int month, int day) {
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long year_of_era = year - era * 400;
  const long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The local offset from UTC at `t`, or false.
bool offset_at(std::time_t t, long& offset, std::tm* fields = nullptr) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return false;
  offset = local.tm_gmtoff;
  if (fields) *fields = local;
  return true;
}

// mktime with the summer time left for it to decide. mktime takes the status
// of the time zone file on every call (it runs tzset), localtime_r does not,
// and a registry file holds a date in each of its hundreds of entries. So the
// local offset of the last conversion is tried first: it is the answer when
// localtime_r gives the same fields back and the offset is the same a day
// before and a day after (no change of summer time near, so the local time
// has that one meaning, which is what mktime gives). Otherwise mktime decides.
std::time_t local_time_of(std::tm fields) {
  static thread_local bool have_offset = false;
  static thread_local long offset = 0;
  const long long as_utc = days_from_civil(fields.tm_year + 1900LL, fields.tm_mon + 1, fields.tm_mday) * 86400 +
                           fields.tm_hour * 3600LL + fields.tm_min * 60LL + fields.tm_sec;
  if (have_offset) {
    const std::time_t guess = static_cast<std::time_t>(as_utc - offset);
    std::tm back{};
    long at = 0, before = 0, after = 0;
    if (offset_at(guess, at, &back) && at == offset && back.tm_year == fields.tm_year &&
        back.tm_mon == fields.tm_mon && back.tm_mday == fields.tm_mday && back.tm_hour == fields.tm_hour &&
        back.tm_min == fields.tm_min && back.tm_sec == fields.tm_sec && offset_at(guess - 86400, before) &&
        before == offset && offset_at(guess + 86400, after) && after == offset)
      return guess;
  }
  const std::time_t result = std::mktime(&fields);
  if (result != static_cast<std::time_t>(-1)) {
    have_offset = true;
    offset = fields.tm_gmtoff;
  }
  return result;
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
    result = local_time_of(fields);
  }
  if (out) *out = result;
  return result;
}

}  // namespace bmx
