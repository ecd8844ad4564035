// Content digests: what tells one content of a file from another when a
// file's status cannot (over a share a same-size write may keep the old time
// for seconds). SHA-256, as lowercase hex.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace bmx {

// Digest of bytes fed in pieces.
//   ContentDigest d; d.update("ab"); d.update("c"); d.hex() == content_digest("abc")
class ContentDigest {
 public:
  ContentDigest();
  ~ContentDigest();
  ContentDigest(const ContentDigest&) = delete;
  ContentDigest& operator=(const ContentDigest&) = delete;
  void update(std::string_view bytes);
  // The digest of everything fed so far (64 hex digits); the object starts again.
  [[nodiscard]] std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of `bytes`: "" => "e3b0c442...b855".
[[nodiscard]] std::string content_digest(std::string_view bytes);

// True for a text content_digest makes (64 lowercase hex digits).
[[nodiscard]] bool digest_valid(std::string_view text);

}  // namespace bmx
