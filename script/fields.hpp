// Field access inside engine objects. Objects sit behind a 4-byte header, so
// their fields are not guaranteed to be aligned for a pointer-sized load:
// every field is read and written through memcpy.
#pragma once
#include <cstddef>
#include <cstring>

#include "engine/context.hpp"

namespace bmx::script::detail {

template <class T>
[[nodiscard]] inline T load(engine::Ref object, std::size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const void*>(object + offset), sizeof value);
  return value;
}

template <class T>
inline void store(engine::Ref object, std::size_t offset, T value) {
  std::memcpy(reinterpret_cast<void*>(object + offset), &value, sizeof value);
}

inline constexpr std::size_t kRefSize = sizeof(engine::Ref);

// A-Z as a-z; every other code unchanged.
[[nodiscard]] constexpr unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace bmx::script::detail
