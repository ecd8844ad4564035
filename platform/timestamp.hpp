// Time stamps: calendar time values and their two text forms.
#pragma once
#include <cstddef>
#include <ctime>

namespace bmx {

// The current calendar time; also stored through `out` when it is not null.
std::time_t time_now(std::time_t* out);

// Test and benchmark hook (nothing in the program sets it): while a value is
// fixed, time_now gives it instead of the clock, so that two saves made at
// different moments write the same bytes. nullptr gives the clock back.
void time_fix(const std::time_t* value);

// Formats the local time of `value` into `out` (at least 21 bytes):
//   sortable: "2026.12.31.23.59.59"   else: "12/31/26 11:59:59 PM"
// Returns the length of the text.
std::size_t time_format(std::time_t value, char* out, bool sortable);

// Reads "%m/%d/%y %I:%M:%S %p" (one or two digits each field) as local time.
// Two-digit years pivot: 00-68 => 2000-2068, 69-99 => 1969-1999, so every text
// time_format writes reads back as itself; three digits count from 1900, four
// are the year. Without the half-day field the hour is 0-23 (12 still counts
// as 0). A field out of range (month, day of that month, hour for the form
// used, minute, second) or a half-day field other than A.. or P.. is no date:
//   "06/15/2005 12:00:00 PM" => noon of 2005-06-15;  "13/45/97 99:99:99" => -1
// Also stored through `out` if not null.
std::time_t time_parse(const char* text, std::time_t* out);

}  // namespace bmx
