// sample DIR and the global option --sample: a fresh copy of the bundled
// sample installation (embedded at build time, so it is the same wherever the
// program is installed), with the drive paths of its WIN.INI pointing into
// DIR and the compiled message files beside it.
#include "cli/sample_command.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <memory>
#include <set>
#include <system_error>

#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/sample_files.hpp"
#include "messages/message_context.hpp"

namespace bmx::cli {
namespace fs = std::filesystem;
namespace {

// Where the message search finds the files of product BMXINST in the sample:
// its BRIMAX.INI says BMXINST=S:\BRIMAX\BMXINST\MESG.
const char kMessageDir[] = "share/BRIMAX/BMXINST/MESG";

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Writes a new file; never replaces one (the directory was empty).
void write_new_file(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw SampleError(path.string() + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      throw SampleError(path.string() + ": " + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw SampleError(path.string() + ": " + std::strerror(errno));
}

bool has_msb_extension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return ext == ".MSB";
}

// The compiled message files of the program's data directories, the first of
// each name winning, copied into the sample's message directory.
std::vector<std::string> copy_message_files(const fs::path& target) {
  std::set<std::string> copied;
  for (const std::string& dir : message_data_dirs()) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      if (!has_msb_extension(name) || copied.count(name) || !entry.is_regular_file(ec)) continue;
      std::string bytes;
      {
        std::ifstream in(entry.path(), std::ios::binary);
        if (!in) continue;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) continue;
      }
      write_new_file(target / name, bytes);
      copied.insert(name);
    }
  }
  return {copied.begin(), copied.end()};
}

}  // namespace

WrittenSample write_sample(const fs::path& dir) {
  std::error_code ec;
  fs::path top = fs::absolute(dir, ec);
  if (ec) throw SampleError(dir.string() + ": " + ec.message());
  top = top.lexically_normal();
  if (!top.has_filename() && top != top.root_path()) top = top.parent_path();  // "/x/y/" => "/x/y"
  const std::string text = top.string();
  // The directory becomes two values of WIN.INI [Drives]: it must read back as itself.
  if (text.find_first_of("\r\n") != std::string::npos || text.back() == ' ' || text.back() == '\t')
    throw SampleError("\"" + text + "\" cannot be stored in WIN.INI: a directory name must not hold a line "
                      "break or end with a blank");

  const fs::file_status status = fs::symlink_status(top, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(fs::status(top, ec)))
      throw SampleError(text + " exists and is not a directory");
    if (!fs::is_empty(top, ec) || ec)
      throw SampleError(text + " is not empty; give a new or empty directory");
  } else if (!fs::create_directories(top, ec) && ec) {
    throw SampleError(text + ": " + ec.message());
  }

  const std::string local = (top / "local").string();
  const std::string share = (top / "share").string();
  for (const SampleFile& file : sample_files()) {
    const fs::path target = top / fs::path(file.path);
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw SampleError(target.parent_path().string() + ": " + ec.message());
    std::string bytes(reinterpret_cast<const char*>(file.bytes), file.size);
    bytes = replaced_all(replaced_all(bytes, "@LOCAL@", local), "@SHARE@", share);
    write_new_file(target, bytes);
  }
  const fs::path messages = top / kMessageDir;
  fs::create_directories(messages, ec);
  if (ec) throw SampleError(messages.string() + ": " + ec.message());

  WrittenSample written;
  written.directory = top;
  written.windows_dir = top / "windows";
  written.message_files = copy_message_files(messages);
  return written;
}

TemporarySample::TemporarySample() {
  char name[] = "/tmp/bmxadmin-sample.XXXXXX";
  if (::mkdtemp(name) == nullptr) throw SampleError(std::string("/tmp: ") + std::strerror(errno));
  directory_ = name;
  try {
    sample_ = write_sample(directory_);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(directory_, ec);
    throw;
  }
}

TemporarySample::~TemporarySample() {
  std::error_code ec;
  fs::remove_all(directory_, ec);
}

void add_sample_command(CLI::App& app, GlobalOptions& global) {
  auto dir = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand(
      "sample", "Write a fresh copy of the sample installation into DIR (new or empty) and print the "
                "--windows-dir to use with it");
  add_common_options(cmd, global);
  cmd->add_option("DIR", *dir, "Directory to write the sample into; it must not exist or be empty")->required();
  cmd->callback([&global, dir] {
    run_reporting(global, [&] {
      WrittenSample written;
      try {
        written = write_sample(*dir);
      } catch (const SampleError& e) {
        fail("writing the sample installation", e.what());
      }
      if (global.json) {
        print_json({{"directory", json_text(written.directory.string())},
                    {"windows_dir", json_text(written.windows_dir.string())},
                    {"message_files", json_list(written.message_files)}});
        return;
      }
      print_fields({{"sample installation", written.directory.string()},
                    {"windows dir", written.windows_dir.string()},
                    {"message files", joined(written.message_files)}});
      std::cout << "use it with: bmxadmin --windows-dir " << written.windows_dir.string() << " COMMAND\n";
      if (written.message_files.empty())
        std::cerr << "bmxadmin: no compiled message files were found beside the program; "
                     "message texts will be missing\n";
    });
  });
}

}  // namespace bmx::cli
