// Packing time of a web folder shaped like the real one, and the cost of get on every file
// against a plain one-shot brotli decode of the same streams.
//
// Extra flags (before the Google Benchmark ones):
//   --tree DIR          use (or create) the synthetic folder here
//   --dump-streams DIR  write every stored stream as DIR/<n>.br for the brotli command line
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/embedded_file_table.h"
#include "pack_web.h"
#include "web_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace brenk;

// State shared by main and every benchmark, filled once by prepare before benchmark::Initialize.
// files keeps the raw bytes that results are checked against, and entries holds the stored streams
// that the one-shot decode and dump_streams read directly through value and value_len.
struct Fixture {
  fs::path tree;
  std::vector<pack_web::NamedBytes> files;
  pack_web::PackedTable table;
  std::vector<config::phf::Entry> entries;
  config::phf::TableView view{};
  double pack_seconds = 0;
};

// A function-local static, so every benchmark sees the same packed table and none repacks it.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void prepare(const fs::path& tree, int quality) {
  auto& f = fixture();
  f.tree = tree;
  // The folder is built only when version.json is missing, so a folder left by an earlier run, or
  // given with --tree, is reused as it stands.
  if (!fs::exists(tree / "version.json")) {
    const auto t = bench::make_web_tree(tree);
    std::printf("made %zu files, %llu bytes (largest %llu, smallest %llu) in %s\n", t.files,
                static_cast<unsigned long long>(t.bytes),
                static_cast<unsigned long long>(t.largest),
                static_cast<unsigned long long>(t.smallest), tree.c_str());
  }
  // The clock starts after any folder generation, so pack_seconds covers only reading the folder
  // and packing it.
  const auto start = std::chrono::steady_clock::now();
  f.files = pack_web::read_folder(tree);
  f.table = pack_web::pack(f.files, {.quality = quality, .jobs = 0});
  f.pack_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Needs the packed table, so it comes after pack; it fills entries, which the sums below read.
  f.view = pack_web::table_view(f.table, f.entries);
  std::uint64_t raw = 0, stored = 0;
  for (const auto& file : f.files) raw += file.bytes.size();
  // The ratio is raw over stored: 1,000 raw bytes stored as 250 print 4.00.
  for (const auto& e : f.entries) stored += e.value_len;
  std::printf(
      "packed %zu files at quality %d: %llu -> %llu bytes (ratio %.2f) in %.2f s (in-process)\n",
      f.files.size(), quality, static_cast<unsigned long long>(raw),
      static_cast<unsigned long long>(stored),
      static_cast<double>(raw) / static_cast<double>(stored), f.pack_seconds);
}

std::uint64_t raw_total() {
  std::uint64_t n = 0;
  for (const auto& file : fixture().files) n += file.bytes.size();
  return n;
}

void BM_GetEveryFile(benchmark::State& state) {
  // Built outside the timed loop, so each iteration times one get per file; only the size of each
  // result is checked, not its bytes.
  const config::EmbeddedFileTable table(fixture().view);
  for (auto _ : state) {
    for (const auto& file : fixture().files) {
      auto bytes = table.get(file.key);
      if (!bytes || bytes->size() != file.bytes.size()) state.SkipWithError("wrong bytes");
      benchmark::DoNotOptimize(bytes);
    }
  }
  // Throughput counts decoded bytes: 3 iterations over a 67 MB folder report about 201 MB.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw_total()));
  state.counters["files"] = static_cast<double>(fixture().files.size());
}
BENCHMARK(BM_GetEveryFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor: one-shot decoding into a buffer of the known size, no lookup, no piece loop.
void BM_OneShotDecodeEveryFile(benchmark::State& state) {
  const auto& f = fixture();
  std::size_t largest = 0;
  for (const auto& file : f.files) largest = std::max(largest, file.bytes.size());
  // One buffer, sized for the largest raw file, is reused for every stream.
  std::vector<std::uint8_t> out(largest);
  for (auto _ : state) {
    for (const auto& e : f.entries) {
      // Reset for each stream because BrotliDecoderDecompress reads the buffer's capacity from it
      // and writes the decoded size back into it.
      std::size_t size = out.size();
      if (BrotliDecoderDecompress(e.value_len, e.value, &size, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS) {
        state.SkipWithError("decode failed");
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw_total()));
}
BENCHMARK(BM_OneShotDecodeEveryFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The worst single request: the largest file.
void BM_GetLargestFile(benchmark::State& state) {
  const config::EmbeddedFileTable table(fixture().view);
  const auto& files = fixture().files;
  const auto largest = std::max_element(
      files.begin(), files.end(),
      [](const auto& a, const auto& b) { return a.bytes.size() < b.bytes.size(); });
  // Only get is timed; max_element picks the first file of the greatest size.
  for (auto _ : state) benchmark::DoNotOptimize(table.get(largest->key));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largest->bytes.size()));
}
BENCHMARK(BM_GetLargestFile)->Unit(benchmark::kMillisecond);

// Lookup alone: a key that is absent costs one hash and one comparison.
void BM_LookupMissingKey(benchmark::State& state) {
  const config::EmbeddedFileTable table(fixture().view);
  for (auto _ : state) benchmark::DoNotOptimize(table.get("/assets/not-there-12345678.js"));
}
BENCHMARK(BM_LookupMissingKey);

// Streams are named by their position in entries, not by file key, so n.br holds entries[n].
void dump_streams(const fs::path& dir) {
  fs::create_directories(dir);
  const auto& f = fixture();
  for (std::size_t i = 0; i < f.entries.size(); ++i) {
    std::ofstream(dir / (std::to_string(i) + ".br"), std::ios::binary)
        .write(reinterpret_cast<const char*>(f.entries[i].value),
               static_cast<std::streamsize>(f.entries[i].value_len));
  }
}

}  // namespace

// This program's own flags are taken out of argv, and everything else, argv[0] first, is passed on
// to Google Benchmark; a flag given last without its value is passed on unconsumed. --quality,
// default 6, sets the packing quality.
int main(int argc, char** argv) {
  fs::path tree = fs::temp_directory_path() / "brenk-bench-web-tree";
  fs::path dump;
  int quality = 6;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--tree") && i + 1 < argc)
      tree = argv[++i];
    else if (!std::strcmp(argv[i], "--dump-streams") && i + 1 < argc)
      dump = argv[++i];
    else if (!std::strcmp(argv[i], "--quality") && i + 1 < argc)
      quality = std::atoi(argv[++i]);
    else
      rest.push_back(argv[i]);
  }
  prepare(tree, quality);
  // Runs after prepare, which fills entries.
  if (!dump.empty()) dump_streams(dump);
  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
