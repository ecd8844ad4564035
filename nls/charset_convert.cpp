// charset_convert. Same sets are copied (whole characters, shift bytes
// rewritten only where the output's state changes); two single-byte sets meet
// through their common-code tables; anything with a multi-byte set on either
// side goes character by character through the common code, 64 input bytes to
// a chunk. A character cut off by the end of the input becomes one "?".
// Nothing here allocates once a set's tables exist.
#include "nls/charset_convert.hpp"

#include <algorithm>
#include <cstring>

#include "nls/charset_codec.hpp"

namespace bmx {
namespace {

constexpr std::size_t kChunkBytes = 64;

// Walks the characters of a text in one set, following its shift bytes.
class CharReader {
 public:
  CharReader(const CharsetRow& row, const unsigned char* text) : row_(row), text_(text) {}

  // The next character at or after pos_ that ends at or before `limit`:
  // false when there is none (the text ends, or the next character crosses
  // the limit). Shift bytes on the way only change the state.
  bool next(std::size_t limit, std::size_t& start, std::size_t& length, bool& shifted) {
    while (pos_ < limit) {
      unsigned char b = text_[pos_];
      if (row_.shift_based() && (b == row_.shift_out || b == row_.shift_in)) {
        shifted_ = b == row_.shift_out;
        ++pos_;
        continue;
      }
      std::size_t n = shifted_ ? row_.shifted_width : 1 + charset_trail_bytes(row_, b);
      if (pos_ + n > limit) return false;
      start = pos_;
      length = n;
      shifted = shifted_;
      pos_ += n;
      return true;
    }
    return false;
  }
  [[nodiscard]] std::size_t position() const { return pos_; }
  // Moves back to the start of a character that could not be written.
  void rewind(std::size_t pos, bool shifted) {
    pos_ = pos;
    shifted_ = shifted;
  }
  [[nodiscard]] bool shifted() const { return shifted_; }
  // Takes the rest of the text up to `end` as read (a character cut off by the end).
  void skip_to(std::size_t end) { pos_ = end; }

 private:
  const CharsetRow& row_;
  const unsigned char* text_;
  std::size_t pos_ = 0;
  bool shifted_ = false;
};

// Writes whole characters into the output, adding the destination's shift
// bytes where the state changes. While the output is in a shifted run one byte
// stays free for the closing shift-in, so finish() never writes past the end.
class CharWriter {
 public:
  CharWriter(const CharsetRow& row, unsigned char* out, std::size_t size) : row_(row), out_(out), size_(size) {}

  // Writes one character, or nothing (false) when it does not fit.
  bool put(const unsigned char* bytes, std::size_t n, bool shifted) {
    bool shifts = row_.shift_based();
    std::size_t need = n;
    if (shifts && shifted != shifted_) ++need;  // the shift byte before it
    if (shifts && shifted) ++need;              // room kept for the closing shift-in
    if (used_ + need > size_) return false;
    if (shifts && shifted != shifted_) {
      out_[used_++] = shifted ? row_.shift_out : row_.shift_in;
      shifted_ = shifted;
    }
    std::memcpy(out_ + used_, bytes, n);
    used_ += n;
    return true;
  }
  std::size_t finish() {
    if (shifted_) {
      out_[used_++] = row_.shift_in;
      shifted_ = false;
    }
    return used_;
  }

 private:
  const CharsetRow& row_;
  unsigned char* out_;
  std::size_t size_;
  std::size_t used_ = 0;
  bool shifted_ = false;
};

std::size_t copy_unchanged(char* output, std::size_t output_size, const char* input, std::size_t input_length,
                           ConversionState& state, int status) {
  std::size_t n = std::min(output_size, input_length);
  if (n > 0) std::memcpy(output, input, n);
  state.status = status;
  state.last_chunk = n;
  return n;
}

// The destination's "?" (an EBCDIC set has its own), as the bytes of one character.
std::size_t replacement(const CharsetRow& to, unsigned char* out, bool& shifted) {
  std::size_t n = charset_encode(to, U'?', out, shifted);
  if (n == 0) {
    out[0] = '?';
    shifted = false;
    n = 1;
  }
  return n;
}

// What is left after the last whole character is a character cut off by the
// end of the input: it is written as one "?" like any character that cannot be
// converted, so status 0 still means that every input character has its place
// in the output. Status 6 when the "?" does not fit.
void replace_cut_character(CharReader& reader, CharWriter& writer, const CharsetRow& to, std::size_t input_length,
                           ConversionState& state) {
  if (state.status != kConvertDone || reader.position() >= input_length) return;
  unsigned char question[4];
  bool question_shifted = false;
  std::size_t question_length = replacement(to, question, question_shifted);
  if (!writer.put(question, question_length, question_shifted)) {
    state.status = kConvertCut;
    return;
  }
  reader.skip_to(input_length);
}

std::size_t copy_same_multi_byte(unsigned char* output, const CharsetRow& set, std::size_t output_size,
                                 const unsigned char* input, std::size_t input_length, ConversionState& state) {
  CharReader reader(set, input);
  CharWriter writer(set, output, output_size);
  std::size_t start = 0, length = 0;
  bool shifted = false;
  state.status = kConvertDone;
  for (;;) {
    std::size_t before = reader.position();
    bool before_shifted = reader.shifted();
    if (!reader.next(input_length, start, length, shifted)) break;
    if (!writer.put(input + start, length, shifted)) {
      reader.rewind(before, before_shifted);
      state.status = kConvertCut;
      break;
    }
  }
  replace_cut_character(reader, writer, set, input_length, state);
  state.last_chunk = reader.position();
  return writer.finish();
}

std::size_t convert_single_bytes(unsigned char* output, const CharsetRow& to, std::size_t output_size,
                                 const unsigned char* input, const CharsetRow& from, std::size_t input_length,
                                 ConversionState& state) {
  const std::uint16_t* table = charset_byte_table(from);
  if (table == nullptr || charset_byte_table(to) == nullptr)
    return copy_unchanged(reinterpret_cast<char*>(output), output_size, reinterpret_cast<const char*>(input),
                          input_length, state, kConvertNoPath);
  unsigned char question[4];
  bool ignored = false;
  replacement(to, question, ignored);
  std::size_t n = std::min(output_size, input_length);
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char byte = 0;
    std::uint16_t code = table[input[i]];
    output[i] = (code != kNoCommonCode && charset_encode(to, code, &byte, ignored) == 1) ? byte : question[0];
  }
  state.status = input_length > output_size ? kConvertCut : kConvertDone;
  state.last_chunk = n;
  return n;
}

// The remembered path for the pair, or a new one stored with its way back.
const ConversionPath& path_for(const CharsetRow& from, const CharsetRow& to, ConversionState& state) {
  for (const ConversionPath& p : state.paths)
    if (p.known && p.from == from.number && p.to == to.number) return p;
  bool usable = charset_convertible(from) && charset_convertible(to);
  state.paths[0] = ConversionPath{from.number, to.number, true, usable};
  state.paths[1] = ConversionPath{to.number, from.number, true, usable};
  return state.paths[0];
}

std::size_t convert_through_common_code(unsigned char* output, const CharsetRow& to, std::size_t output_size,
                                        const unsigned char* input, const CharsetRow& from, std::size_t input_length,
                                        ConversionState& state) {
  CharReader reader(from, input);
  CharWriter writer(to, output, output_size);
  unsigned char question[4];
  bool question_shifted = false;
  std::size_t question_length = replacement(to, question, question_shifted);
  state.status = kConvertDone;
  std::size_t chunk_start = 0;
  bool full = false;
  while (!full && reader.position() < input_length) {
    chunk_start = reader.position();
    std::size_t limit = std::min(input_length, chunk_start + kChunkBytes);
    std::size_t start = 0, length = 0;
    bool shifted = false;
    for (;;) {
      std::size_t before = reader.position();
      bool before_shifted = reader.shifted();
      if (!reader.next(limit, start, length, shifted)) break;
      char32_t code = 0;
      unsigned char bytes[4];
      bool out_shifted = false;
      std::size_t n = 0;
      if (charset_decode(from, input + start, length, shifted, code)) n = charset_encode(to, code, bytes, out_shifted);
      bool written =
          n > 0 ? writer.put(bytes, n, out_shifted) : writer.put(question, question_length, question_shifted);
      if (!written) {
        reader.rewind(before, before_shifted);
        state.status = kConvertCut;
        full = true;
        break;
      }
    }
    // No progress: what is left is a character cut off by the end of the input.
    if (reader.position() == chunk_start) {
      replace_cut_character(reader, writer, to, input_length, state);
      break;
    }
  }
  state.last_chunk = reader.position() - chunk_start;
  return writer.finish();
}

void append_utf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One UTF-8 character from the front of `s` (taken off it); false, with one
// byte taken, when the front is not a well-formed character.
bool take_utf8(std::string_view& s, char32_t& code) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char first = b(0);
  const std::size_t n = first < 0x80 ? 1 : (first >> 5) == 6 ? 2 : (first >> 4) == 14 ? 3 : (first >> 3) == 30 ? 4 : 0;
  bool ok = n != 0 && s.size() >= n;
  if (ok) {
    code = n == 1 ? first : n == 2 ? (first & 0x1F) : n == 3 ? (first & 0x0F) : (first & 0x07);
    for (std::size_t i = 1; ok && i < n; ++i) {
      ok = (b(i) & 0xC0) == 0x80;
      code = code << 6 | (b(i) & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && code >= kLeast[n] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
  }
  s.remove_prefix(ok ? n : 1);
  return ok;
}

}  // namespace

std::string text_to_utf8(std::string_view text, const CharsetRow& set) {
  if (!charset_convertible(set)) return std::string(text);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  CharReader reader(set, in);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0, length = 0;
  bool shifted = false;
  while (reader.next(text.size(), start, length, shifted)) {
    char32_t code = 0;
    if (charset_decode(set, in + start, length, shifted, code))
      append_utf8(code, out);
    else
      out += '?';
  }
  if (reader.position() < text.size()) out += '?';  // a character cut off by the end
  return out;
}

std::string text_from_utf8(std::string_view utf8, const CharsetRow& set) {
  if (!charset_convertible(set)) return std::string(utf8);
  unsigned char question[4];
  bool question_shifted = false;
  const std::size_t question_length = replacement(set, question, question_shifted);
  std::string out;
  out.reserve(utf8.size());
  bool in_run = false;
  const auto put = [&](const unsigned char* bytes, std::size_t n, bool shifted) {
    if (set.shift_based() && shifted != in_run) {
      out += static_cast<char>(shifted ? set.shift_out : set.shift_in);
      in_run = shifted;
    }
    out.append(reinterpret_cast<const char*>(bytes), n);
  };
  while (!utf8.empty()) {
    char32_t code = 0;
    unsigned char bytes[4];
    bool shifted = false;
    const std::size_t n = take_utf8(utf8, code) ? charset_encode(set, code, bytes, shifted) : 0;
    if (n > 0)
      put(bytes, n, shifted);
    else
      put(question, question_length, question_shifted);
  }
  if (in_run) out += static_cast<char>(set.shift_in);
  return out;
}

std::size_t charset_convert(char* output, const CharsetRow* to, std::size_t output_size, const char* input,
                            const CharsetRow* from, std::size_t input_length, ConversionState& state) {
  if (output_size == 0) {
    state.status = input_length > 0 ? kConvertCut : kConvertDone;
    state.last_chunk = 0;
    return 0;
  }
  if (input_length == 0 || input == nullptr) {
    state.status = kConvertDone;
    state.last_chunk = 0;
    return 0;
  }
  if (from == nullptr || to == nullptr)
    return copy_unchanged(output, output_size, input, input_length, state, kConvertMissingSet);
  auto* out = reinterpret_cast<unsigned char*>(output);
  const auto* in = reinterpret_cast<const unsigned char*>(input);
  if (from->number == to->number) {
    if (!from->multi_byte())
      return copy_unchanged(output, output_size, input, input_length, state,
                            input_length > output_size ? kConvertCut : kConvertDone);
    return copy_same_multi_byte(out, *to, output_size, in, input_length, state);
  }
  if (!from->multi_byte() && !to->multi_byte())
    return convert_single_bytes(out, *to, output_size, in, *from, input_length, state);
  if (!path_for(*from, *to, state).usable)
    return copy_unchanged(output, output_size, input, input_length, state, kConvertNoPath);
  return convert_through_common_code(out, *to, output_size, in, *from, input_length, state);
}

}  // namespace bmx
