/*
 * Reads a folder into key-sorted path/bytes pairs and finds a perfect-hash layout for the keys by
 * trying a fixed sequence of seeds. It then compresses every file with brotli on several threads
 * and lays out each key and its compressed bytes in one blob, in slot order. Placement uses the
 * shared phf helpers (hash_key, pair_count_for, slot_for), and the table keeps the chosen seed and
 * displacement pairs beside the slots. table_view gives an in-memory view of the result.
 * write_outputs writes the blob and a GNU assembler file that includes it with .incbin and defines
 * the table object.
 */
#include "pack_web.h"

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace brenk::pack_web {

namespace phf = config::phf;

namespace {

// Where the seed search starts; fixed so that builds repeat.
constexpr std::uint64_t kSeedStart = 0x42524e4b57454231ULL;
// build_layout gives up after this many seeds.
constexpr int kSeedAttempts = 64;

// Hash-and-displace placement. Keys are grouped into m buckets by g % m, and each bucket gets one
// (d1, d2) pair. Pairs are searched over n×n candidates until every key of the bucket lands in a
// distinct free slot. Any bucket that fits no pair makes this seed fail.
std::optional<Layout> try_seed(const std::vector<std::string_view>& keys, std::uint64_t seed) {
  const std::uint64_t n = keys.size();
  const std::uint64_t m = phf::pair_count_for(n);
  std::vector<phf::HashParts> hashes;
  hashes.reserve(n);
  for (auto k : keys) hashes.push_back(phf::hash_key(seed, k));

  std::vector<std::vector<std::size_t>> buckets(m);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % m].push_back(i);
  std::vector<std::size_t> bucket_order(m);
  std::iota(bucket_order.begin(), bucket_order.end(), 0);
  // Largest buckets go first, while most slots are still free. The stable sort keeps equal-sized
  // buckets in index order, so the result depends only on the keys and the seed.
  std::stable_sort(bucket_order.begin(), bucket_order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  // A zero pair stands for each bucket left empty. SIZE_MAX in order marks a free slot. Once every
  // bucket is placed, all n slots are filled.
  Layout layout{seed, std::vector<std::uint32_t>(2 * m, 0), std::vector<std::size_t>(n, SIZE_MAX)};
  // Marks the slots a candidate pair would take, by attempt number, to catch clashes inside a
  // bucket.
  std::vector<std::uint64_t> taken_by_try(n, 0);
  // Each candidate pair gets a new attempt number, so taken_by_try never needs clearing. Stamps
  // left by a rejected candidate cannot match a later number.
  std::uint64_t attempt = 0;
  for (std::size_t b : bucket_order) {
    const auto& bucket = buckets[b];
    // Buckets are sorted by size, descending, so the first empty bucket means all the rest are
    // empty too.
    if (bucket.empty()) break;
    bool placed = false;
    for (std::uint64_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint64_t d2 = 0; d2 < n && !placed; ++d2) {
        ++attempt;
        bool fits = true;
        for (std::size_t i : bucket) {
          const auto s = phf::slot_for(hashes[i], static_cast<std::uint32_t>(d1),
                                       static_cast<std::uint32_t>(d2), n);
          // The slot must be free in the layout and not already claimed by an earlier key of this
          // same bucket for this candidate. Two keys with identical hash parts would always clash.
          if (layout.order[s] != SIZE_MAX || taken_by_try[s] == attempt) {
            fits = false;
            break;
          }
          taken_by_try[s] = attempt;
        }
        if (!fits) continue;
        for (std::size_t i : bucket) {
          layout.order[phf::slot_for(hashes[i], static_cast<std::uint32_t>(d1),
                                     static_cast<std::uint32_t>(d2), n)] = i;
        }
        layout.pairs[2 * b] = static_cast<std::uint32_t>(d1);
        layout.pairs[2 * b + 1] = static_cast<std::uint32_t>(d2);
        placed = true;
      }
    }
    // Returning nullopt lets build_layout move on to the next seed.
    if (!placed) return std::nullopt;
  }
  return layout;
}

std::string compress(std::string_view bytes, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only for inputs too large to bound
  std::size_t size = out.size();
  // A window no larger than the file keeps the encoder's tables small for the many small files
  // (a full window costs milliseconds per file at the higher qualities) and the decoder's too.
  int lgwin = BROTLI_MIN_WINDOW_BITS;
  // The window grows from the minimum until it covers the file, capped at 24 bits. For a 5000-byte
  // file, 2^12 = 4096 is too small and 2^13 = 8192 is enough, so lgwin is 13.
  while (lgwin < BROTLI_LARGE_MAX_WINDOW_BITS && lgwin < 24 &&
         (std::size_t{1} << lgwin) < bytes.size())
    ++lgwin;
  // On success the encoder sets `size` to the real compressed length, which the resize below
  // keeps.
  if (!BrotliEncoderCompress(quality, lgwin, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::vector<std::string> compress_all(const std::vector<NamedBytes>& files,
                                      const Options& options) {
  std::vector<std::string> out(files.size());
  // hardware_concurrency may report 0, hence the floor of 1. The count is then capped at the
  // number of files, but never below 1.
  unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(1, files.size())));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    // A shared atomic counter hands out file indices. Each thread writes only its own out[i], so
    // no lock is needed. Once one file fails, no thread takes new work.
    for (std::size_t i; (i = next++) < files.size() && !failed;) {
      try {
        out[i] = compress(files[i].bytes, options.quality);
      } catch (...) {
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  // The calling thread works too, so only jobs - 1 extra threads start. With jobs = 1 everything
  // runs inline.
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  if (failed) throw std::runtime_error("brotli compression failed");
  return out;
}

// Only the double quote and the backslash are escaped for the assembler's string syntax.
std::string gas_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The text goes to a sibling ".tmp" file first. `path` is replaced by rename only after a
// successful flush.
void write_file(const std::filesystem::path& path, std::string_view text) {
  const auto tmp = std::filesystem::path(path.string() + ".tmp");
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!f.flush()) throw std::runtime_error("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, path);
}

}  // namespace

std::optional<Layout> build_layout(const std::vector<std::string_view>& keys) {
  // With no keys, the layout has no pairs and no slots, and the seed is kSeedStart without mixing.
  if (keys.empty()) return Layout{kSeedStart, {}, {}};
  for (int i = 0; i < kSeedAttempts; ++i) {
    // The seeds are mix64 of kSeedStart + i for i from 0 to 63. The sequence is fixed, which keeps
    // the result deterministic.
    if (auto layout =
            try_seed(keys, phf::detail::mix64(kSeedStart + static_cast<std::uint64_t>(i))))
      return layout;
  }
  return std::nullopt;
}

std::vector<NamedBytes> read_folder(const std::filesystem::path& dir) {
  std::vector<NamedBytes> files;
  // Iteration errors throw std::filesystem::error, which main catches. Keys are "/" plus the
  // relative path with forward slashes, so web/js/app.js under dir "web" becomes "/js/app.js".
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    if (!item.is_regular_file()) continue;
    std::ifstream f(item.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << f.rdbuf();
    if (!f) throw std::runtime_error("cannot read " + item.path().string());
    files.push_back(
        {"/" + item.path().lexically_relative(dir).generic_string(), std::move(bytes).str()});
  }
  // Directory iteration order is unspecified. Sorting by key makes the file list, and so the
  // packed output, repeatable.
  std::sort(files.begin(), files.end(),
            [](const NamedBytes& a, const NamedBytes& b) { return a.key < b.key; });
  return files;
}

PackedTable pack(const std::vector<NamedBytes>& files, const Options& options) {
  std::vector<std::string_view> keys;
  keys.reserve(files.size());
  for (const auto& f : files) keys.push_back(f.key);
  {
    auto sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    // pack accepts any file list. Identical keys hash identically and could never both be placed,
    // so they are rejected here with a clear message.
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
      throw std::runtime_error("duplicate file key " +
                               std::string(*std::adjacent_find(sorted.begin(), sorted.end())));
    }
  }
  auto layout = build_layout(keys);
  if (!layout) throw std::runtime_error("no perfect-hash layout found");
  const auto compressed = compress_all(files, options);

  PackedTable table;
  table.seed = layout->seed;
  table.pairs = std::move(layout->pairs);
  std::size_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i)
    total += files[i].key.size() + compressed[i].size();
  table.blob.reserve(total);
  // order names the key for each slot. Each slot stores its key bytes, then the compressed value.
  // For example, key "/a" with 10 compressed bytes at the blob start gets offsets 0 and 2, and the
  // next slot starts at 12.
  for (std::size_t i : layout->order) {
    PackedTable::Slot s{table.blob.size(), files[i].key.size(), 0, compressed[i].size()};
    table.blob += files[i].key;
    s.value_offset = table.blob.size();
    table.blob += compressed[i];
    table.slots.push_back(s);
  }
  return table;
}

// The entries point into table.blob. The table must therefore outlive the view, and its blob must
// stay unmodified.
phf::TableView table_view(const PackedTable& table, std::vector<phf::Entry>& entries) {
  const auto* base = reinterpret_cast<const unsigned char*>(table.blob.data());
  entries.clear();
  for (const auto& s : table.slots) {
    entries.push_back({reinterpret_cast<const char*>(base + s.key_offset), s.key_len,
                       base + s.value_offset, s.value_len});
  }
  return {table.seed, table.pairs.data(), table.pairs.size() / 2, entries.data(), entries.size()};
}

// The symbol's five quads are the seed, the pairs address, the pair count, the entries address and
// the entry count. .size takes sizeof(phf::TableView) from this build.
std::string assembly_text(const PackedTable& table, const std::string& blob_path,
                          const std::string& symbol) {
  std::ostringstream s;
  s << "/* Generated by brenk_pack_web: " << table.slots.size() << " files. */\n"
    << "\t.section .rodata.brenk_web_files,\"a\",@progbits\n"
    << "\t.p2align 3\n"
    << ".Lbrenk_web_blob:\n"
    << "\t.incbin " << gas_string(blob_path) << "\n"
    << "\t.p2align 2\n"
    << ".Lbrenk_web_pairs:\n";
  for (std::size_t i = 0; i + 1 < table.pairs.size(); i += 2) {
    s << "\t.long " << table.pairs[i] << ", " << table.pairs[i + 1] << "\n";
  }
  // The entries hold blob addresses that need relocation at load time. They therefore go in a
  // writable-then-read-only section rather than .rodata.
  s << "\t.section .data.rel.ro.brenk_web_files,\"aw\",@progbits\n"
    << "\t.p2align 3\n"
    << ".Lbrenk_web_entries:\n";
  for (const auto& e : table.slots) {
    s << "\t.quad .Lbrenk_web_blob + " << e.key_offset << ", " << e.key_len
      << ", .Lbrenk_web_blob + " << e.value_offset << ", " << e.value_len << "\n";
  }
  // The seed is printed in hex and the stream is then switched back to decimal for the counts. The
  // trailing .note.GNU-stack section marks the object as not needing an executable stack.
  s << "\t.globl " << symbol << "\n"
    << "\t.type " << symbol << ", @object\n"
    << "\t.size " << symbol << ", " << sizeof(phf::TableView) << "\n"
    << symbol << ":\n"
    << "\t.quad 0x" << std::hex << table.seed << std::dec << "\n"
    << "\t.quad .Lbrenk_web_pairs\n"
    << "\t.quad " << table.pairs.size() / 2 << "\n"
    << "\t.quad .Lbrenk_web_entries\n"
    << "\t.quad " << table.slots.size() << "\n"
    << "\t.section .note.GNU-stack,\"\",@progbits\n";
  return s.str();
}

void write_outputs(const PackedTable& table, const std::filesystem::path& blob_path,
                   const std::filesystem::path& asm_path, const std::string& symbol) {
  // The symbol is pasted verbatim into the assembler text. It must be a C-style identifier:
  // letters, digits and underscores, not starting with a digit.
  const bool valid_symbol =
      !symbol.empty() && !std::isdigit(static_cast<unsigned char>(symbol[0])) &&
      std::all_of(symbol.begin(), symbol.end(),
                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
  if (!valid_symbol) throw std::runtime_error("invalid symbol name " + symbol);
  write_file(blob_path, table.blob);
  // The blob is written first, so it exists when the assembler file names it. An absolute path
  // lets .incbin find it from any working directory.
  write_file(asm_path, assembly_text(table, std::filesystem::absolute(blob_path).string(), symbol));
}

}  // namespace brenk::pack_web
