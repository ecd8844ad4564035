// A message file on disk: opened by its DOS path text, read by whole blocks.
// Failures are written to the caller's error record with the codes the
// message-file open reports (9204 open, 9207 header read, 9205 close).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "messages/msb_format.hpp"
#include "platform/translate.hpp"

namespace bmx::msb {

inline constexpr std::int16_t kErrorOpen = 9204;   // detail 1082 too many open files, else 1070
inline constexpr std::int16_t kErrorClose = 9205;  // detail 1071
inline constexpr std::int16_t kErrorRead = 9207;   // detail 1066 seek, 1067 read error, 1068 short read
inline constexpr std::int16_t kErrorName = 9299;   // detail 999: the file name is too long

// Opens the file for reading; -1 after recording the failure.
[[nodiscard]] int open_file(const std::string& dos_path, ErrorRecord& error);
// Reads the first 236 bytes; false after recording the failure.
[[nodiscard]] bool read_header(int fd, unsigned char* header, ErrorRecord& error);
// The file's size in bytes; false when it cannot be learned.
[[nodiscard]] bool file_bytes(int fd, std::uint64_t& size);
// Reads the whole of block `block` (from 1) into `out` (512 bytes); false on
// a seek or read failure or when the file ends inside the block.
[[nodiscard]] bool read_block(int fd, std::uint32_t block, unsigned char* out);
// Closes the file, recording a failure.
void close_file(int fd, ErrorRecord& error);

}  // namespace bmx::msb
