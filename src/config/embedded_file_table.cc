/*
 * Serves the embedded files by finding keys in the perfect-hash table and brotli-decoding the
 * stored bytes on each get, while iter hands out the stored bytes undecoded. brotli_decode feeds
 * the decoder at most kPiece input bytes at a time and drains its output through a stack buffer of
 * the same size, appending each piece to the result.
 */
#include "config/embedded_file_table.h"

#include <brotli/decode.h>

#include <algorithm>

#include "common/owned.h"

namespace brenk::config {

namespace {

constexpr std::size_t kPiece = 4096;

}  // namespace

std::optional<Bytes> brotli_decode(std::string_view stream) {
  Owned<BrotliDecoderState, BrotliDecoderDestroyInstance> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  Bytes out;
  out.reserve(stream.size());
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  const auto* const end = next_in + stream.size();
  std::size_t avail_in = 0;
  std::uint8_t piece[kPiece];
  for (;;) {
    // New input is handed over only once the decoder has consumed the previous piece; after
    // NEEDS_MORE_OUTPUT the leftover input stays for the next round.
    if (avail_in == 0)
      avail_in = std::min<std::size_t>(kPiece, static_cast<std::size_t>(end - next_in));
    std::size_t avail_out = kPiece;
    std::uint8_t* next_out = piece;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                                &avail_out, &next_out, nullptr);
    // Output is appended before the result is examined, so the bytes produced in the final round
    // are kept.
    out.insert(out.end(), piece, next_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // While input remains, the loop simply supplies the next piece.
        if (next_in == end) return std::nullopt;  // the stream stops before its end
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<Bytes> EmbeddedFileTable::get(std::string_view key) const {
  const phf::Entry* e = phf::find(view_, key);
  // An absent key and a stream that fails to decode both give none, so callers cannot tell them
  // apart.
  if (!e) return std::nullopt;
  return brotli_decode(
      {reinterpret_cast<const char*>(e->value), static_cast<std::size_t>(e->value_len)});
}

void EmbeddedFileTable::iter(
    const std::function<void(std::string_view, std::string_view)>& fn) const {
  for (std::uint64_t i = 0; i < view_.entry_count; ++i) {
    const phf::Entry& e = view_.entries[i];
    fn({e.key, static_cast<std::size_t>(e.key_len)},
       {reinterpret_cast<const char*>(e.value), static_cast<std::size_t>(e.value_len)});
  }
}

}  // namespace brenk::config
