// Packs a folder of web files into a brotli-compressed perfect-hash table: an in-memory form
// for tests, and a binary blob plus an assembler file that links the table into a program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/perfect_hash.h"

namespace brenk::pack_web {

struct NamedBytes {
  std::string key;  // "/"-prefixed path with forward slashes
  std::string bytes;
};

struct Options {
  int quality = 6;    // brotli quality, 0 to 11
  unsigned jobs = 0;  // compression threads; 0 picks the machine's core count
};

// The slot layout of a key set: `pairs` holds two numbers per displacement pair, and
// `order[slot]` is the index of the key stored in that slot.
struct Layout {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> pairs;
  std::vector<std::size_t> order;
};

// Keys must be distinct. Deterministic: the same key set always gives the same layout.
std::optional<Layout> build_layout(const std::vector<std::string_view>& keys);

struct PackedTable {
  struct Slot {
    std::uint64_t key_offset, key_len, value_offset, value_len;
  };
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> pairs;
  std::vector<Slot> slots;  // offsets into `blob`, in slot order
  std::string blob;         // every key followed by its compressed bytes
};

// Every regular file under `dir`, keyed by its relative path, sorted by key bytes.
std::vector<NamedBytes> read_folder(const std::filesystem::path& dir);

// Throws std::runtime_error on duplicate keys or when compression fails.
PackedTable pack(const std::vector<NamedBytes>& files, const Options& options);

// A view of a packed table; `entries` receives the entry words and must outlive the view.
config::phf::TableView table_view(const PackedTable& table,
                                  std::vector<config::phf::Entry>& entries);

// The assembler text that includes `blob_path` and defines `symbol` as the table.
std::string assembly_text(const PackedTable& table, const std::string& blob_path,
                          const std::string& symbol);

// Writes the blob and the assembler file; throws std::runtime_error on failure.
void write_outputs(const PackedTable& table, const std::filesystem::path& blob_path,
                   const std::filesystem::path& asm_path, const std::string& symbol);

}  // namespace brenk::pack_web
