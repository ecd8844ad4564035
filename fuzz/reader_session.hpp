// Shared by the fuzz targets that read a script file: the run's scratch
// directory, the input written into it, and a reader over that file with the
// context and the tables a registry reader is given (atom table of 7 buckets,
// name space of 57).
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/context.hpp"
#include "script/reader.hpp"
#include "script/symtab.hpp"
#include "script/values.hpp"

namespace bmx::fuzz {

// One directory for the whole run, made on first use from `prefix` (as
// "/tmp/name.XXXXXX") and removed at exit; empty when it cannot be made.
inline const std::string& scratch_dir(const char* prefix) {
  static std::string dir;
  if (dir.empty()) {
    std::string tmpl = prefix;
    if (::mkdtemp(tmpl.data()) == nullptr) return dir;
    dir = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  return dir;
}

// Writes the bytes as the file `path`; false when it cannot be written whole.
inline bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool whole = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && whole;
}

// A context with its atom table and name space, the texts naming the file,
// and the reader on it. close() releases everything in one go.
struct ReaderSession {
  engine::Context* ctx = nullptr;
  engine::Ref atoms = 0;
  engine::Ref symbols = 0;
  engine::Ref dir = 0;
  engine::Ref name = 0;
  script::Reader* reader = nullptr;

  // The context, the tables and the texts of `directory` and `file_name`;
  // false when the context cannot be made.
  bool create(const char* module_tag, const std::string& directory, const char* file_name) {
    ctx = engine::context_create(module_tag);
    if (ctx == nullptr) return false;
    atoms = script::symtab_create(ctx, script::kAtomTableBuckets);
    symbols = script::namespace_create(ctx, 0, script::kReaderNamespaceBuckets);
    dir = script::text_make(ctx, directory.c_str());
    name = script::text_make(ctx, file_name);
    return true;
  }
  // The reader on <directory>\<file name>.<extension>; false when it does not open.
  bool open(const char* extension) {
    reader = script::reader_open(ctx, atoms, symbols, dir, 0, name, extension);
    return reader != nullptr;
  }
  void close() {
    script::reader_close(ctx, reader);
    script::text_free(ctx, dir);
    script::text_free(ctx, name);
    script::symtab_free(ctx, atoms, script::text_free);
    script::namespace_free(ctx, symbols, script::text_free, script::value_release);
    engine::context_destroy(ctx);
    *this = ReaderSession{};
  }
};

}  // namespace bmx::fuzz
