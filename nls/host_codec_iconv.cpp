// HostCodec on the C library's iconv: one descriptor per direction, reset
// before each character and flushed after it. No transliteration is asked
// for, and encode() checks each result by decoding it back.
#include <iconv.h>

#include <utility>

#include "nls/host_codec.hpp"

namespace bmx {
namespace {

// Turns single characters of a host encoding into code points and back through two iconv
// descriptors, kept as untyped pointers where null means not open. open() leaves both set or both
// null, and decode() and encode() fail until it has succeeded. encode() calls decode() for its
// final check, so the two descriptors must belong to the same encoding. Descriptors carry state
// during a call, so two threads must not use one object at the same time.
constexpr const char* kUcs4 = "UCS-4LE";

iconv_t as_iconv(void* p) { return static_cast<iconv_t>(p); }

void* open_direction(const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  // iconv_open reports failure as -1, not null; mapping it to null leaves one test for a closed
  // direction.
  return cd == reinterpret_cast<iconv_t>(-1) ? nullptr : static_cast<void*>(cd);
}

// With neither input nor output buffer, iconv just returns to the initial shift state, dropping
// what a failed call left behind.
void reset(void* cd) { ::iconv(as_iconv(cd), nullptr, nullptr, nullptr, nullptr); }

}  // namespace

HostCodec::HostCodec(HostCodec&& other) noexcept
    : decoder_(std::exchange(other.decoder_, nullptr)), encoder_(std::exchange(other.encoder_, nullptr)) {}

HostCodec& HostCodec::operator=(HostCodec&& other) noexcept {
  if (this != &other) {
    close();
    decoder_ = std::exchange(other.decoder_, nullptr);
    encoder_ = std::exchange(other.encoder_, nullptr);
  }
  return *this;
}

HostCodec::~HostCodec() { close(); }

void HostCodec::close() {
  if (decoder_ != nullptr) ::iconv_close(as_iconv(decoder_));
  if (encoder_ != nullptr) ::iconv_close(as_iconv(encoder_));
  decoder_ = encoder_ = nullptr;
}

bool HostCodec::open(const char* host_name) {
  close();
  if (host_name == nullptr) return false;
  decoder_ = open_direction(kUcs4, host_name);
  encoder_ = open_direction(host_name, kUcs4);
  if (decoder_ == nullptr || encoder_ == nullptr) {
    close();
    return false;
  }
  return true;
}

bool HostCodec::decode(const unsigned char* bytes, std::size_t length, char32_t& code) {
  if (decoder_ == nullptr || length == 0) return false;
  reset(decoder_);
  // Room for four code points, so a second character shows up in the count below.
  unsigned char out[16];
  char* in_p = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
  std::size_t in_left = length;
  char* out_p = reinterpret_cast<char*>(out);
  std::size_t out_left = sizeof out;
  if (::iconv(as_iconv(decoder_), &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1) || in_left != 0)
    return false;
  // Some decoders hold a character back until they know no combining mark follows.
  if (::iconv(as_iconv(decoder_), nullptr, nullptr, &out_p, &out_left) == static_cast<std::size_t>(-1)) return false;
  if (sizeof out - out_left != 4) return false;  // nothing, or more than one character
  // UCS-4LE puts the lowest byte first on any host: AC 20 00 00 gives 0x20AC.
  code = static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 | static_cast<char32_t>(out[2]) << 16 |
         static_cast<char32_t>(out[3]) << 24;
  return true;
}

std::size_t HostCodec::encode(char32_t code, unsigned char* out, std::size_t size) {
  if (encoder_ == nullptr) return 0;
  reset(encoder_);
  unsigned char in[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                         static_cast<unsigned char>(code >> 16), static_cast<unsigned char>(code >> 24)};
  char* in_p = reinterpret_cast<char*>(in);
  std::size_t in_left = sizeof in;
  char* out_p = reinterpret_cast<char*>(out);
  std::size_t out_left = size;
  // The second call writes the closing shift sequence, so the length is taken after it.
  if (::iconv(as_iconv(encoder_), &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1) ||
      ::iconv(as_iconv(encoder_), nullptr, nullptr, &out_p, &out_left) == static_cast<std::size_t>(-1))
    return 0;
  std::size_t length = size - out_left;
  char32_t back = 0;
  // The check runs on the other descriptor; `out` may already hold bytes when 0 is returned.
  if (length == 0 || !decode(out, length, back) || back != code) return 0;
  return length;
}

}  // namespace bmx
