// sample DIR and the global option --sample: a fresh copy of the bundled
// sample installation (embedded at build time, so it is the same wherever the
// program is installed), with the drive paths of its WIN.INI pointing into
// DIR and the compiled message files beside it.
#include "cli/sample_command.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <set>
#include <system_error>

#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/sample_files.hpp"
#include "messages/message_context.hpp"
#include "platform/sysio.hpp"
#include "platform/text.hpp"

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

[[noreturn]] void fail_on(const std::string& path) { throw SampleError(path + ": " + std::strerror(errno)); }

// Writes a new file; never replaces one (the directory was empty).
void write_new_file(const fs::path& path, const std::string& bytes) {
  sys::UniqueFd fd(sys::open(path.string(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
  if (!fd) fail_on(path.string());
  if (sys::write_all(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    fail_on(path.string());
  if (fd.close() != 0) fail_on(path.string());
}

// Creates a directory and its missing parents.
void make_directories(const std::string& dir) {
  for (std::size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    const std::string part = dir.substr(0, end);
    struct stat st {};
    if (sys::stat(part, st) == 0) {
      if (!S_ISDIR(st.st_mode)) throw SampleError(part + " exists and is not a directory");
    } else if (!sys::is_missing(errno) || (sys::mkdir(part, 0777) != 0 && errno != EEXIST)) {
      fail_on(part);
    }
    if (end == std::string::npos) return;
  }
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  (void)sys::list_dir(dir, [&](const char* name) {
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
    return true;
  });
  return names;
}

// Removes a directory and what it holds, links not followed; what cannot be removed stays.
void remove_tree(const std::string& path) {
  struct stat st {};
  if (sys::lstat(path, st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& name : names_in(path)) remove_tree(path + "/" + name);
    (void)sys::rmdir(path);
  } else {
    (void)sys::unlink(path);
  }
}

bool has_msb_extension(const std::string& name) {
  if (name.size() < 4) return false;
  return folded(std::string_view(name).substr(name.size() - 4)) == ".MSB";
}

// The compiled message files of the program's data directories, the first of
// each name winning, copied into the sample's message directory.
std::vector<std::string> copy_message_files(const fs::path& target) {
  std::set<std::string> copied;
  for (const std::string& dir : message_data_dirs()) {
    for (const std::string& name : names_in(dir)) {
      if (!has_msb_extension(name) || copied.count(name)) continue;
      // Regular files only; one that cannot be read is left out.
      std::string bytes;
      if (sys::read_file(dir + "/" + name, bytes, sys::kMaxMessageFileBytes) != kOk) continue;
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

  struct stat st {};
  if (sys::lstat(text, st) == 0) {
    if (sys::stat(text, st) != 0 || !S_ISDIR(st.st_mode)) throw SampleError(text + " exists and is not a directory");
    bool empty = true;
    if (sys::list_dir(text, [&](const char* name) {
          empty = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
          return empty;
        }) != 0 ||
        !empty)
      throw SampleError(text + " is not empty; give a new or empty directory");
  } else if (sys::is_missing(errno)) {
    make_directories(text);
  } else {
    fail_on(text);
  }

  // The waiting registrations were made two hours before the copy, so they are fresh, not overdue.
  char registered[32];
  const std::time_t when = std::time(nullptr) - 2 * 3600;
  std::tm local_time{};
  if (localtime_r(&when, &local_time) == nullptr ||
      std::strftime(registered, sizeof registered, "%Y.%m.%d.%H.%M.%S", &local_time) == 0)
    throw SampleError("the time of day cannot be read");
  const std::string local = (top / "local").string();
  const std::string share = (top / "share").string();
  for (const SampleFile& file : sample_files()) {
    const fs::path target = top / fs::path(file.path);
    make_directories(target.parent_path().string());
    std::string bytes(reinterpret_cast<const char*>(file.bytes), file.size);
    bytes = replaced_all(replaced_all(replaced_all(bytes, "@LOCAL@", local), "@SHARE@", share), "@REGISTERED@",
                         registered);
    write_new_file(target, bytes);
  }
  const fs::path messages = top / kMessageDir;
  make_directories(messages.string());

  WrittenSample written;
  written.directory = top;
  written.windows_dir = top / "windows";
  written.message_files = copy_message_files(messages);
  return written;
}

TemporarySample::TemporarySample() {
  std::string name = "/tmp/bmxadmin-sample.XXXXXX";
  if (sys::make_temp_dir(name) != 0) throw SampleError(std::string("/tmp: ") + std::strerror(errno));
  directory_ = name;
  try {
    sample_ = write_sample(directory_);
  } catch (...) {
    remove_tree(directory_.string());
    throw;
  }
}

TemporarySample::~TemporarySample() { remove_tree(directory_.string()); }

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
