// Notices: problems an operation met and went on past (a file refused, text
// kept aside), collected for the caller, which shows them after the operation
// (the command line on standard error). Texts in English, each naming its file.
#pragma once
#include <string>
#include <vector>

namespace bmx::admin {

// Adds a notice; a text already waiting is not added twice.
void notice_add(std::string text);
// The notices added since the last take, in the order they came; the list is empty afterwards.
[[nodiscard]] std::vector<std::string> notices_take();

}  // namespace bmx::admin
