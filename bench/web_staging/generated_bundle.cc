/*
 * Builds a repeatable bundle from a fixed seed: "index.html" plus kFiles - 1 assets filled with
 * random bytes, whose sizes are shares of kTotalBytes weighted by products of two exponential
 * draws, so most files are small and a few are large.
 */
#include "generated_bundle.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

std::map<std::string, std::string> generated_bundle_files(std::uint64_t seed) {
  // Many small files, a few large ones.
  std::mt19937_64 rng(seed);
  std::vector<double> weights(kFiles);
  std::exponential_distribution<double> spread(1.0);
  double sum = 0;
  // A product of two exponential draws has a long tail, which gives the few large files; the 0.01
  // floor keeps every weight above zero.
  for (double& w : weights) sum += (w = spread(rng) * spread(rng) + 0.01);
  std::map<std::string, std::string> files;
  files["index.html"] = "<!doctype html><title>bench</title>";
  std::size_t left = kTotalBytes - files["index.html"].size();
  for (std::size_t i = 1; i < kFiles; ++i) {
    std::size_t size =
        std::max<std::size_t>(1, static_cast<std::size_t>(weights[i] / sum * kTotalBytes));
    // Capping each file at what is left keeps the total within kTotalBytes; once `left` reaches
    // zero, later files come out empty.
    size = std::min(size, left);
    left -= size;
    std::string bytes(size, '\0');
    for (std::size_t k = 0; k < size; k += 8) {
      std::uint64_t r = rng();
      std::memcpy(bytes.data() + k, &r, std::min<std::size_t>(8, size - k));
    }
    const char* ext[] = {".js", ".css", ".woff2", ".png", ".json"};
    files["assets/" + std::to_string(i % 40) + "/f" + std::to_string(i) + ext[i % 5]] =
        std::move(bytes);
  }
  return files;
}
