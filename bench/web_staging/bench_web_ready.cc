// The time web_ready holds the main thread when the confirmation prunes a previous bundle of
// 1,242 files and 67 MB (written and synced before each run): "handed_off" is the command as it
// is, taking the folder out of "b" and deleting it on the blocking pool; "inline" deletes it in
// the call, as the command did before. Each run waits for the deletion before the next.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "generated_bundle.h"
#include "support/temp_dir.h"
#include "webota/bundle_state.h"
#include "webota/trial.h"

namespace {

using namespace brenk;
using namespace brenk::webota;
namespace fs = std::filesystem;

const std::string kCurrent = "20000000001000-cccc", kPrevious = "20000000000900-pppp",
                  kTrial = "20000000002000-xxxx";

void write_bytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// A bundle folder whose copy lists `files`, all present.
void write_bundle(const fs::path& root, const BundleId& id,
                  const std::map<std::string, std::string>& files) {
  Manifest m{1, id.substr(id.find('-') + 1), std::stoull(id.substr(0, id.find('-'))), "1.0", {}};
  for (const auto& [path, bytes] : files) {
    m.files[path] = {"", bytes.size()};
    write_bytes(root / "b" / id / path, bytes);
  }
  write_bytes(root / "b" / id / std::string(kManifestCopyName), manifest_copy_text(m));
}

std::size_t entries_in_b(const fs::path& root) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "b")) ++n;
  return n;
}

void confirm_with_previous_bundle(benchmark::State& bench, bool handed_off) {
  test::TempDir dir;
  UpdaterGlobal record(dir.path(), nullptr);
  const auto big = generated_bundle_files(42);
  const std::map<std::string, std::string> small = {{"index.html", "<p>"}};
  for (auto _ : bench) {
    bench.PauseTiming();
    fs::remove_all(dir.path() / "b");
    write_bundle(dir.path(), kPrevious, big);
    write_bundle(dir.path(), kCurrent, small);
    write_bundle(dir.path(), kTrial, small);
    State state;
    state.current = kCurrent;
    state.previous = kPrevious;
    state.trial = kTrial;
    save_state(record, state);
    switch_bundle(record, kTrial, true);
    record.trial_running = true;
    ::sync();
    bench.ResumeTiming();

    std::string answer =
        handed_off ? confirm_ready(&record, 0) : confirm_ready(&record, 0, remove_folders);

    bench.PauseTiming();
    if (answer != kTrial) bench.SkipWithError("the trial was not confirmed");
    while (entries_in_b(dir.path()) > 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bench.ResumeTiming();
  }
}

void BM_ReadyPrunesBigPreviousBundle_HandedOff(benchmark::State& bench) {
  confirm_with_previous_bundle(bench, true);
}
void BM_ReadyPrunesBigPreviousBundle_Inline(benchmark::State& bench) {
  confirm_with_previous_bundle(bench, false);
}

BENCHMARK(BM_ReadyPrunesBigPreviousBundle_HandedOff)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadyPrunesBigPreviousBundle_Inline)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
