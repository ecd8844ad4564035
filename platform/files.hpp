// Files on DOS path texts: existence, size, removal, moving, times, clusters.
// Every operation maps its paths with host_path and returns a platform status;
// a path on a drive whose [Drives] entry cannot be used gives 23 (host_path_status).
// Before acting on a path each one flushes held profile writes of that path,
// and a removal or move drops the path from the profile cache. Status numbers
// below are those of the status table (platform/status.hpp).
#pragma once
#include <cstdint>
#include <string>

#include "platform/status.hpp"

namespace bmx {

using ProgressFn = void (*)(void* context, std::uint32_t bytes);
using CancelFn = Status (*)(void* context);  // 0 means go on

// flag 1 if the path exists, 0 if not (status 0). Access denied 27, other 29.
[[nodiscard]] Status file_exists(const std::string& path, int& exists);
// Size from the file's status. Missing 22, denied 27, other 29.
[[nodiscard]] Status file_size(const std::string& path, std::uint32_t& size);
// The same for a path already mapped to the host (an empty one is missing).
[[nodiscard]] Status host_file_size(const std::string& host, std::uint32_t& size);
// Clears the read-only attribute (adds u+w), then removes. A missing file counts as removed.
[[nodiscard]] Status file_remove(const std::string& path);
// Rename; else remove the destination and rename; else copy and remove the source.
[[nodiscard]] Status file_move(const std::string& source, const std::string& destination,
                               std::uint32_t byte_count, ProgressFn progress, CancelFn cancel,
                               void* context);
// The destination gets the source's access and modification times (nanoseconds kept).
[[nodiscard]] Status file_copy_times(const std::string& destination, const std::string& source);
// Bytes per cluster of the path's drive (the file system's block size); 0 on failure:
// 26 a drive with no mapping, 22 one whose [Drives] path does not exist, 23 another bad entry.
[[nodiscard]] Status cluster_size(const std::string& path, std::uint32_t& bytes);
// The count rounded up to whole clusters; unchanged when the size cannot be read.
[[nodiscard]] std::uint32_t round_to_clusters(const std::string& path, std::uint32_t count);

// status_from_errno_write and status_from_errno_times are in status.hpp.

}  // namespace bmx
