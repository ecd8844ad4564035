// message_file_name: where the message file of a product's facility and
// language lies.
#pragma once
#include <string>

#include "platform/status.hpp"
#include "platform/translate.hpp"

namespace bmx {

// Composes <directory>\<facility, 5 chars at most><language, 3 at most>.MSB.
// With no directory: the translation of the product name, else of
// UTILITY_MSG, else BRIMAX_HOME (default "\BMXWIN\") followed by BRIMAX_DBS
// (default "DBS\"). A backslash is added after a directory unless it is empty
// or ends in "\" or ":". The language "<language>" gives "*". A path of 256
// characters or more fails with status 29 and error 9299/999.
//   ("BMXINST", "bxn", "US", ".")    => ".\bxnUS.MSB"
//   ("BMXINST", "bxnfacility", "JAPANESE", "C:") => "C:bxnfaJAP.MSB"
[[nodiscard]] Status message_file_name(const char* product, const char* facility, const char* language,
                                       const char* directory, std::string& path, ErrorRecord& error);

}  // namespace bmx
