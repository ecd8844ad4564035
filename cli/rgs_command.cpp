// rgs FILE: a developer's view of an installer registry file. Reads every
// entry the way the administration API does (origin argument 1) and prints
// one line per entry, tab-separated key=value pairs in a fixed order:
//
//   number  product  parent  file  version  label  size  date  names  remark  visible  open
//
// Values are escaped as the profile commands escape buffers (a backslash is
// \\, a tab \x09, ...), so a line splits at its tabs and each pair at its
// first "=". The date is local time "MM/DD/YYYY HH:MM:SS" (the four-digit
// year shows how a two-digit one was read), or "(not a date)"; names come in
// the record's order (the reverse of the file's), comma-separated, and
// "(none)" when the entry had no list. The last line counts the entries, and
// says on which line reading stopped when an unreadable entry ended it.
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.hpp"
#include "cli/escape.hpp"
#include "engine/context.hpp"
#include "engine/lists.hpp"
#include "platform/paths.hpp"
#include "registry/record.hpp"
#include "script/lexer.hpp"
#include "script/reader.hpp"
#include "script/symtab.hpp"
#include "script/values.hpp"

namespace bmx::cli {
namespace {

using engine::Context;
using engine::Ref;

std::string text_of(Context* ctx, Ref text) {
  const char* chars = script::text_chars(ctx, text);
  return chars != nullptr ? escape_bytes(chars) : std::string("(none)");
}

std::string number_of(Context* ctx, Ref number) {
  char out[script::kNumberFormatSize];
  if (number == 0) return "(none)";
  script::number_format(ctx, number, out);
  return out;
}

std::string date_of(Ref date) {
  const std::time_t when = registry::date_time(date);
  std::tm local{};
  char out[32];
  if (when == static_cast<std::time_t>(-1) || localtime_r(&when, &local) == nullptr ||
      std::strftime(out, sizeof out, "%m/%d/%Y %H:%M:%S", &local) == 0)
    return "(not a date)";
  return out;
}

std::string names_of(Context* ctx, Ref list) {
  if (list == 0) return "(none)";
  std::string out;
  for (Ref cell = list; !engine::list_is_end(ctx, cell); cell = engine::list_tail(ctx, cell)) {
    if (!out.empty()) out += ',';
    out += text_of(ctx, engine::list_head(ctx, cell));
  }
  return out;
}

std::string truth_of(Ref descriptor, Ref truth) {
  if (descriptor == 0) return "(none)";
  return truth != 0 ? "true" : "false";
}

void print_record(Context* ctx, Ref r) {
  const Ref d = registry::record_descriptor(ctx, r);
  std::cout << "number=" << number_of(ctx, registry::record_number(ctx, r))
            << "\tproduct=" << text_of(ctx, registry::record_product(ctx, r))
            << "\tparent=" << text_of(ctx, registry::record_parent(ctx, r))
            << "\tfile=" << text_of(ctx, registry::record_filename(ctx, r))
            << "\tversion=" << text_of(ctx, registry::record_version(ctx, r))
            << "\tlabel=" << text_of(ctx, registry::record_interface_label(ctx, r))
            << "\tsize=" << number_of(ctx, registry::record_size(ctx, r))
            << "\tdate=" << date_of(registry::record_date(ctx, r))
            << "\tnames=" << names_of(ctx, registry::record_names(ctx, r))
            << "\tremark=" << text_of(ctx, registry::record_remark(ctx, r))
            << "\tvisible=" << truth_of(d, registry::descriptor_visible(ctx, d))
            << "\topen=" << truth_of(d, registry::descriptor_open(ctx, d)) << "\n";
}

// Everything one reading needs, released in the right order at the end.
class RgsSession {
 public:
  ~RgsSession() {
    if (ctx_ == nullptr) return;
    script::number_free(ctx_, origin_);
    script::reader_close(ctx_, reader_);
    script::symtab_free(ctx_, atoms_, script::text_free);
    script::namespace_free(ctx_, symbols_, script::text_free, script::value_release);
    engine::context_destroy(ctx_);
  }

  bool open(const std::string& file) {
    const PathParts parts = path_split(file);
    ctx_ = engine::context_create("bxrg");
    if (ctx_ == nullptr) return false;
    symbols_ = script::namespace_create(ctx_, 0, script::kReaderNamespaceBuckets);
    atoms_ = script::symtab_create(ctx_, script::kAtomTableBuckets);
    origin_ = script::number_make(ctx_, 1);
    const Ref dir = script::text_make(ctx_, parts.absolute_dir.c_str());
    const Ref sub = script::text_make(ctx_, parts.relative_dir.c_str());
    const Ref name = script::text_make(ctx_, parts.base.c_str());
    if (symbols_ != 0 && atoms_ != 0 && origin_ != 0 && dir != 0 && sub != 0 && name != 0)
      reader_ = script::reader_open(ctx_, atoms_, symbols_, dir, sub, name, parts.extension.c_str());
    script::text_free(ctx_, dir);
    script::text_free(ctx_, sub);
    script::text_free(ctx_, name);
    return reader_ != nullptr;
  }

  // Prints every entry and the closing count line.
  void list() {
    long entries = 0;
    for (;;) {
      // Peek at the entry's first token for the line it starts on, and give it back.
      const Ref first = script::reader_next(ctx_, reader_);
      const unsigned line = script::reader_line(reader_);
      if (script::is_end(first)) break;
      if (first != 0) script::reader_unread(ctx_, reader_);
      const Ref record = first != 0 ? registry::registry_record_read(ctx_, reader_, origin_) : 0;
      if (record == 0) {
        std::cout << "entries=" << entries << "\tstopped at line " << line
                  << ": the entry starting there is unreadable; entries after it were not read\n";
        return;
      }
      print_record(ctx_, record);
      registry::registry_record_release(ctx_, record);
      ++entries;
    }
    std::cout << "entries=" << entries << "\n";
  }

 private:
  Context* ctx_ = nullptr;
  Ref symbols_ = 0;
  Ref atoms_ = 0;
  Ref origin_ = 0;
  script::Reader* reader_ = nullptr;
};

}  // namespace

void add_rgs_command(CLI::App& app) {
  auto* rgs = app.add_subcommand("rgs", "Developer: list the entries of an installer registry file");
  rgs->group("");  // not shown in the main help
  auto file = std::make_shared<std::string>();
  rgs->add_option("FILE", *file, "Registry file (DOS path text or host path)")->required();
  rgs->callback([file] {
    RgsSession session;
    if (!session.open(*file)) {
      std::cerr << "bmxadmin rgs: cannot open registry file " << *file << "\n";
      throw CLI::RuntimeError(1);  // a failure, not a usage error (2)
    }
    session.list();
  });
}

}  // namespace bmx::cli
