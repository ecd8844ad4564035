// The notices waiting for the caller of the administration operations.
#include "admin/notices.hpp"

#include <algorithm>
#include <utility>

namespace bmx::admin {
namespace {

std::vector<std::string>& waiting() {
  static std::vector<std::string> notices;
  return notices;
}

}  // namespace

void notice_add(std::string text) {
  std::vector<std::string>& notices = waiting();
  if (std::find(notices.begin(), notices.end(), text) == notices.end()) notices.push_back(std::move(text));
}

std::vector<std::string> notices_take() {
  std::vector<std::string> taken;
  taken.swap(waiting());
  return taken;
}

}  // namespace bmx::admin
