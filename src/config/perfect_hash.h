// The perfect-hash map behind the embedded web files (compress-hash-displace). The packer and
// the lookup both include this header, so the hash and the slot computation exist once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace brenk::config::phf {

// One stored file: four machine words, laid out exactly as the packer's assembler emits them.
struct Entry {
  const char* key;
  std::uint64_t key_len;
  const unsigned char* value;
  std::uint64_t value_len;
};

// The whole table. `pairs` holds `pair_count` displacement pairs, two numbers each.
struct TableView {
  std::uint64_t seed;
  const std::uint32_t* pairs;
  std::uint64_t pair_count;
  const Entry* entries;
  std::uint64_t entry_count;
};

static_assert(sizeof(void*) == 8, "the packed table is written for 64-bit targets");
static_assert(sizeof(Entry) == 32 && offsetof(Entry, value) == 16);
static_assert(sizeof(TableView) == 40 && offsetof(TableView, entries) == 24);

// The three parts of a key's hash: `g` picks the displacement pair, `f1` and `f2` the slot.
struct HashParts {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

// About five keys share one displacement pair.
constexpr std::uint64_t pair_count_for(std::uint64_t key_count) {
  return key_count == 0 ? 0 : (key_count + 4) / 5;
}

namespace detail {

constexpr std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

inline std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t{p[i]} << (8 * i);
  return w;
}

}  // namespace detail

inline HashParts hash_key(std::uint64_t seed, std::string_view key) {
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  std::size_t left = key.size();
  std::uint64_t h = detail::mix64(seed ^ (0x9e3779b97f4a7c15ULL * (key.size() + 1)));
  while (left > 0) {
    const std::size_t n = left < 8 ? left : 8;
    h = detail::mix64(h ^ detail::load_le(p, n)) + 0x2545f4914f6cdd1dULL;
    p += n;
    left -= n;
  }
  const std::uint64_t a = detail::mix64(h);
  const std::uint64_t b = detail::mix64(a ^ 0xd6e8feb86659fd93ULL);
  return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a),
          static_cast<std::uint32_t>(b)};
}

// The slot of a key with parts `h` under the pair (d1, d2) in a table of `n` entries.
constexpr std::uint64_t slot_for(const HashParts& h, std::uint32_t d1, std::uint32_t d2,
                                 std::uint64_t n) {
  const std::uint32_t mixed = h.f1 * d1 + h.f2 + d2;  // wraps modulo 2^32 on purpose
  return mixed % n;
}

// The entry whose key equals `key` byte for byte, or null.
inline const Entry* find(const TableView& table, std::string_view key) {
  if (table.entry_count == 0 || table.pair_count == 0) return nullptr;
  const HashParts h = hash_key(table.seed, key);
  const std::uint64_t pair = h.g % table.pair_count;
  const Entry& e = table.entries[slot_for(h, table.pairs[2 * pair], table.pairs[2 * pair + 1],
                                          table.entry_count)];
  if (e.key_len != key.size()) return nullptr;
  if (!key.empty() && std::memcmp(e.key, key.data(), key.size()) != 0) return nullptr;
  return &e;
}

}  // namespace brenk::config::phf
