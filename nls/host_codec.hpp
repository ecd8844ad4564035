// The host's character conversion behind one small interface: the bytes of a
// host encoding to and from UCS-4 code points, one character at a time.
// host_codec_iconv.cpp implements it with the C library's iconv.
#pragma once
#include <cstddef>

namespace bmx {

// A decoder and an encoder for one host encoding. Each call starts from the
// encoding's initial shift state and ends in it again, so calls do not depend
// on each other. Move-only; closes the converters on destruction.
class HostCodec {
 public:
  HostCodec() = default;
  HostCodec(const HostCodec&) = delete;
  HostCodec& operator=(const HostCodec&) = delete;
  HostCodec(HostCodec&& other) noexcept;
  HostCodec& operator=(HostCodec&& other) noexcept;
  ~HostCodec();

  // Opens both directions for `host_name`; false (and nothing open) when the
  // host does not know the encoding.
  [[nodiscard]] bool open(const char* host_name);

  // Decodes `length` bytes that form exactly one character (shift bytes
  // included) into `code`; false when they are not one valid character.
  [[nodiscard]] bool decode(const unsigned char* bytes, std::size_t length, char32_t& code);

  // Encodes `code` into `out` (room for `size` bytes), shift sequences and the
  // closing return to the initial state included; returns the length, or 0
  // when the encoding has no such character or the result does not fit.
  // Whatever the host substitutes for a missing character is not trusted: a
  // result that does not decode back to `code` counts as no character.
  [[nodiscard]] std::size_t encode(char32_t code, unsigned char* out, std::size_t size);

 private:
  void close();
  void* decoder_ = nullptr;  // iconv_t from the encoding to UCS-4LE
  void* encoder_ = nullptr;  // iconv_t from UCS-4LE to the encoding
};

}  // namespace bmx
