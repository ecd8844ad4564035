// A private runtime directory for the Qt tests when the environment names
// none (a CI container, a shell without a login session), where Qt would
// otherwise warn on every run; the programs the tests start inherit it.
#pragma once
#include <QtGlobal>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <system_error>

namespace bmx::test {

class QtRuntimeDir {
 public:
  QtRuntimeDir() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    char name[] = "/tmp/bmx-qt-runtime.XXXXXX";  // made 0700, as Qt wants it
    if (::mkdtemp(name) == nullptr) return;      // Qt falls back to its own, with the warning
    dir_ = name;
    qputenv("XDG_RUNTIME_DIR", dir_.c_str());
  }
  ~QtRuntimeDir() {
    std::error_code ec;
    if (!dir_.empty()) (void)std::filesystem::remove_all(dir_, ec);
  }
  QtRuntimeDir(const QtRuntimeDir&) = delete;
  QtRuntimeDir& operator=(const QtRuntimeDir&) = delete;

 private:
  std::string dir_;
};

}  // namespace bmx::test
