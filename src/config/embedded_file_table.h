// A read-only table of brotli-compressed files, looked up through a perfect hash.
#pragma once

#include <optional>
#include <string_view>

#include "config/asset_provider.h"
#include "config/perfect_hash.h"

namespace brenk::config {

class EmbeddedFileTable final : public config::AssetProvider {
 public:
  // The view's memory must outlive the table (the program image, or a test's buffers).
  explicit EmbeddedFileTable(phf::TableView view) : view_(view) {}

  // The decoded bytes of the file whose path equals `key` exactly; none when absent or when
  // the stored stream does not decode.
  std::optional<Bytes> get(std::string_view key) const override;
  // Every path with its stored (compressed) bytes, in slot order.
  void iter(
      const std::function<void(std::string_view key, std::string_view bytes)>& fn) const override;

 private:
  phf::TableView view_;
};

// Decodes one whole brotli stream in bounded pieces; none on a decoder error or a stream that
// ends early.
std::optional<Bytes> brotli_decode(std::string_view stream);

}  // namespace brenk::config
