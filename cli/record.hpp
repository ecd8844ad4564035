// The fields of a kind of record a command prints, each described once: its
// label in text, its JSON key, its heading as a table column and its value.
// The text printers and the JSON builders below all read the same description.
#pragma once
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/output.hpp"

namespace bmx::cli {

// One field of records of type R.
//   label  "exe home"  the key of its `key: value` line
//   key    "exe_home"  its key in the JSON object
//   column "EXE HOME"  its heading as a table column
// `text` gives the value for the line, `json` for the object; `cell`, when
// set, gives the table cell instead of `text` (a count in place of a list);
// `shown`, when set, says whether the line is printed at all.
template <typename R>
struct Field {
  std::string label, key, column;
  std::function<std::string(const R&)> text;
  std::function<Json(const R&)> json;
  std::function<std::string(const R&)> cell;
  std::function<bool(const R&)> shown;
};

template <typename R>
using Fields = std::vector<Field<R>>;

// A text member:  {"os", "os", "OS", &Client::os} => "os: NT", "os": "NT", cell "NT".
// Members hold stored texts: the line and the cell show them as the terminal
// does (shown()), the JSON value as json_text().
template <typename R>
[[nodiscard]] Field<R> text_field(std::string label, std::string key, std::string column, std::string R::*member) {
  return {std::move(label), std::move(key), std::move(column), [member](const R& r) { return shown(r.*member); },
          [member](const R& r) { return json_text(r.*member); }, {}, {}};
}

// A text member that may be empty: no line then, and null in JSON.
template <typename R>
[[nodiscard]] Field<R> optional_text_field(std::string label, std::string key, std::string column,
                                           std::string R::*member) {
  Field<R> field = text_field(std::move(label), std::move(key), std::move(column), member);
  field.json = [member](const R& r) { return (r.*member).empty() ? Json(nullptr) : json_text(r.*member); };
  field.shown = [member](const R& r) { return !(r.*member).empty(); };
  return field;
}

// How a list shows in a table: the names joined, or how many there are.
enum class ListCell { kJoined, kCount };

// A list of names:  {"a", "b"} => "a, b" (none: "(none)"), ["a", "b"].
template <typename R>
[[nodiscard]] Field<R> list_field(std::string label, std::string key, std::string column,
                                  std::vector<std::string> R::*member, ListCell cell = ListCell::kJoined) {
  Field<R> field{std::move(label), std::move(key), std::move(column),
                 [member](const R& r) {
                   std::vector<std::string> names;
                   for (const std::string& name : r.*member) names.push_back(shown(name));
                   return joined(names);
                 },
                 [member](const R& r) { return json_list(r.*member); }, {}, {}};
  if (cell == ListCell::kCount) field.cell = [member](const R& r) { return std::to_string((r.*member).size()); };
  return field;
}

// The record as `label: value` lines (print_fields), in the order of `fields`.
template <typename R>
void print_record(const Fields<R>& fields, const R& record) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const Field<R>& f : fields)
    if (!f.shown || f.shown(record)) lines.emplace_back(f.label, f.text(record));
  print_fields(lines);
}

// The record as one JSON object, keys in the order of `fields`.
template <typename R>
[[nodiscard]] Json record_json(const Fields<R>& fields, const R& record) {
  Json object = Json::object();
  for (const Field<R>& f : fields) object[f.key] = f.json(record);
  return object;
}

// The records as a JSON array of record_json objects.
template <typename R>
[[nodiscard]] Json records_json(const Fields<R>& fields, const std::vector<R>& records) {
  Json list = Json::array();
  for (const R& r : records) list.push_back(record_json(fields, r));
  return list;
}

// The records as a table (print_table) of the fields named by their JSON
// keys in `columns`, in that order. A key that names no field is a
// programming error (std::logic_error).
template <typename R>
void print_records(const Fields<R>& fields, const std::vector<std::string_view>& columns,
                   const std::vector<R>& records) {
  std::vector<const Field<R>*> chosen;
  for (std::string_view key : columns) {
    const Field<R>* found = nullptr;
    for (const Field<R>& f : fields)
      if (f.key == key) found = &f;
    if (found == nullptr) throw std::logic_error("no field " + std::string(key) + " to make a column of");
    chosen.push_back(found);
  }
  // Two passes over the records, the cells made again in the second: the
  // table is never held as text beside the records.
  std::vector<std::string> cells;
  std::vector<std::size_t> widths;
  for (const Field<R>* f : chosen) {
    cells.push_back(f->column);
    widths.push_back(shown_width(f->column));
  }
  const auto fill = [&](const R& r) {
    for (std::size_t c = 0; c < chosen.size(); ++c) cells[c] = chosen[c]->cell ? chosen[c]->cell(r) : chosen[c]->text(r);
  };
  for (const R& r : records) {
    fill(r);
    for (std::size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], shown_width(cells[c]));
  }
  for (std::size_t c = 0; c < chosen.size(); ++c) cells[c] = chosen[c]->column;
  print_table_row(widths, cells);
  for (const R& r : records) {
    fill(r);
    print_table_row(widths, cells);
  }
}

// What a command that shows records prints: with --json the JSON array,
// otherwise the table of `columns`.
template <typename R>
void print_listing(const GlobalOptions& global, const Fields<R>& fields, const std::vector<std::string_view>& columns,
                   const std::vector<R>& records) {
  if (global.json) {
    JsonArrayPrinter array;
    for (const R& r : records) array.element(record_json(fields, r));
    array.end();
  } else {
    print_records(fields, columns, records);
  }
}

// What a command that shows one record prints: with --json the JSON object,
// otherwise its `label: value` lines.
template <typename R>
void print_shown(const GlobalOptions& global, const Fields<R>& fields, const R& record) {
  if (global.json)
    print_json(record_json(fields, record));
  else
    print_record(fields, record);
}

}  // namespace bmx::cli
