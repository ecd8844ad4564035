/*
 * Hashes bytes fed in pieces and spells the result as hex; content_digest runs one text through
 * the same object, and digest_valid checks only a text's form.
 */
#include "platform/digest.hpp"

#include <nettle/sha2.h>

#include <cstdint>

namespace bmx {

// Nettle's SHA-256: a plain state, no library start-up or heap of its own.
struct ContentDigest::State {
  sha256_ctx ctx{};
};

ContentDigest::ContentDigest() : state_(std::make_unique<State>()) { sha256_init(&state_->ctx); }

// Defined here because unique_ptr can delete State only where that type is complete.
ContentDigest::~ContentDigest() = default;

void ContentDigest::update(std::string_view bytes) {
  // An empty view may hold a null pointer; skipping it leaves the digest unchanged.
  if (!bytes.empty()) sha256_update(&state_->ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

std::string ContentDigest::hex() {
  std::uint8_t md[SHA256_DIGEST_SIZE];
  sha256_digest(&state_->ctx, sizeof md, md);  // also starts the state again
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof md);
  for (std::uint8_t b : md) {
    // High half first: byte 0xe3 gives 'e', then '3'.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string content_digest(std::string_view bytes) {
  ContentDigest d;
  d.update(bytes);
  return d.hex();
}

bool digest_valid(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace bmx
