// msbgen: compiles a message source into a .MSB message file.
//   msbgen [--per-block N] -o OUTPUT SOURCE
// Errors go to standard error as SOURCE:LINE: error: TEXT; the exit status is
// 0 on success, 1 for a bad source, 2 for bad arguments or files.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/msbgen/msb_compiler.hpp"

namespace {

int usage() {
  std::cerr << "usage: msbgen [--per-block N] -o OUTPUT SOURCE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output, source_path;
  bmx::msbgen::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--per-block" && i + 1 < argc) {
      char* end = nullptr;
      options.max_per_block = std::strtoul(argv[++i], &end, 10);
      if (end == nullptr || *end != 0) return usage();
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else if (source_path.empty()) {
      source_path = arg;
    } else {
      return usage();
    }
  }
  if (output.empty() || source_path.empty()) return usage();

  std::ifstream in(source_path, std::ios::binary);
  if (!in) {
    std::cerr << "msbgen: cannot read " << source_path << "\n";
    return 2;
  }
  std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string image;
  std::vector<bmx::msbgen::SourceError> errors;
  if (bmx::msbgen::compile(source, options, image, errors) != bmx::kOk) {
    for (const auto& e : errors) std::cerr << source_path << ":" << e.line << ": error: " << e.text << "\n";
    return 1;
  }
  std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    if (!out.flush()) {
      std::cerr << "msbgen: cannot write " << temp << "\n";
      return 2;
    }
  }
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    std::cerr << "msbgen: cannot write " << output << "\n";
    std::remove(temp.c_str());
    return 2;
  }
  return 0;
}
