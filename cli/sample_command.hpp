// The sample installation written out of the executable: into a directory
// the user names (sample DIR), or into a temporary one for a single command
// (--sample).
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace bmx::cli {

// Why the sample could not be written: the directory and the system's reason.
class SampleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WrittenSample {
  std::filesystem::path directory;           // absolute
  std::filesystem::path windows_dir;         // directory/windows: the --windows-dir to use
  std::vector<std::string> message_files;    // names of the compiled message files copied
};

// Writes every file of the sample into `dir` (created when missing; an
// existing one must be an empty directory), the @LOCAL@ and @SHARE@
// placeholders replaced by dir/local and dir/share and @REGISTERED@ by the
// local time two hours ago ("2026.12.22.10.00.00"), and copies the compiled
// .MSB files of the program's data directories into
// dir/share/BRIMAX/BMXINST/MESG. Writes nothing outside `dir` and never
// replaces a file. Throws SampleError.
[[nodiscard]] WrittenSample write_sample(const std::filesystem::path& dir);

// A sample in a fresh directory under /tmp, removed with everything in it on destruction.
class TemporarySample {
 public:
  TemporarySample();  // throws SampleError
  ~TemporarySample();
  TemporarySample(const TemporarySample&) = delete;
  TemporarySample& operator=(const TemporarySample&) = delete;
  [[nodiscard]] const WrittenSample& sample() const { return sample_; }

 private:
  std::filesystem::path directory_;
  WrittenSample sample_;
};

}  // namespace bmx::cli
