// The files of the bundled sample installation, embedded into the executable
// at build time (cli/embed_sample.cmake writes the definition).
#pragma once
#include <cstddef>
#include <span>

namespace bmx::cli {

struct SampleFile {
  const char* path;  // relative to the sample's top directory, "/"-separated: "windows/WIN.INI"
  const unsigned char* bytes;
  std::size_t size;
};

// Every file under sample/, sorted by path.
[[nodiscard]] std::span<const SampleFile> sample_files();

}  // namespace bmx::cli
