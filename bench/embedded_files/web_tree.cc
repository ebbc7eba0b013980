/*
 * Writes a synthetic web build folder, the same on every call, and returns counts of what it
 * wrote. make_web_tree empties the target, seeds one fixed random stream and draws everything from
 * it in a fixed order. sizes splits a byte budget over files on a log scale. script produces
 * minified-script-like text from keywords, per-file identifiers, punctuation and reused phrases,
 * and noise produces uniform random bytes for content that should stay incompressible. Writer
 * stores each file and keeps the totals. Because every draw comes from the single generator,
 * adding, removing or reordering any call changes the contents of every later file.
 */
#include "web_tree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace brenk::bench {

namespace {

namespace fs = std::filesystem;

using Rng = std::mt19937_64;

// Chance in percent that script appends a whole stored phrase rather than one fresh token.
constexpr unsigned kPhrasePercent = 20;
// random_word uses only the first alphabet_len characters, so token's quoted strings (length 26)
// draw lowercase letters only, while script's identifiers use the whole set (sizeof minus the
// terminating zero).
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$";
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const std::array<const char*, 64> kCommon = {"function",
                                             "return",
                                             "const",
                                             "let",
                                             "var",
                                             "this",
                                             "new",
                                             "if",
                                             "else",
                                             "for",
                                             "while",
                                             "null",
                                             "undefined",
                                             "true",
                                             "false",
                                             "typeof",
                                             "instanceof",
                                             "prototype",
                                             "length",
                                             "push",
                                             "map",
                                             "filter",
                                             "forEach",
                                             "Object",
                                             "Array",
                                             "Promise",
                                             "then",
                                             "catch",
                                             "async",
                                             "await",
                                             "export",
                                             "import",
                                             "default",
                                             "createElement",
                                             "useState",
                                             "useEffect",
                                             "useMemo",
                                             "useCallback",
                                             "props",
                                             "children",
                                             "className",
                                             "style",
                                             "value",
                                             "onClick",
                                             "document",
                                             "window",
                                             "addEventListener",
                                             "removeEventListener",
                                             "JSON",
                                             "stringify",
                                             "parse",
                                             "Math",
                                             "floor",
                                             "min",
                                             "max",
                                             "Error",
                                             "Symbol",
                                             "iterator",
                                             "call",
                                             "apply",
                                             "bind",
                                             "get",
                                             "set",
                                             "key"};
const std::array<const char*, 16> kPunct = {"(", ")", "{",  "}",  "[",  "]", ";", ",",
                                            ".", "=", "=>", "&&", "||", "?", ":", "!=="};

// Each character is rng() modulo alphabet_len, so the alphabet must hold at least that many
// characters.
std::string random_word(Rng& rng, std::size_t len, const char* alphabet, std::size_t alphabet_len) {
  std::string s(len, ' ');
  for (auto& c : s) c = alphabet[rng() % alphabet_len];
  return s;
}

// Zipf-like pick of an index below n: small indices are far more frequent.
std::size_t zipf(Rng& rng, std::size_t n) {
  // u is uniform in [0,1), so pow(n, u) is log-uniform in [1, n), and index k comes out when it
  // falls in [k+1, k+2), with probability log((k+2)/(k+1)) / log(n); for the 64 keywords, index 0
  // has probability log 2 / log 64, one in six.
  const double u = std::uniform_real_distribution<double>(0, 1)(rng);
  return std::min(n - 1, static_cast<std::size_t>(std::pow(static_cast<double>(n), u)) - 1);
}

// Minified-script-like text: keywords, a file's own short identifiers, punctuation, numbers and
// string literals, mostly repeated as whole phrases (as minified code repeats its idioms), now
// and then fresh tokens or an embedded hash.
std::string token(Rng& rng, const std::vector<std::string>& names) {
  // One draw in 0..99 picks the kind: 30 keyword, 32 file identifier, 26 punctuation, 5 number
  // below 100000, 6 lowercase string of 3 to 22 letters, 1 string of 20 to 59 characters from
  // kB64; tokens are appended with no separators.
  const unsigned r = rng() % 100;
  if (r < 30) return kCommon[zipf(rng, kCommon.size())];
  if (r < 62) return names[zipf(rng, names.size())];
  if (r < 88) return kPunct[rng() % kPunct.size()];
  if (r < 93) return std::to_string(rng() % 100000);
  if (r < 99) return "\"" + random_word(rng, 3 + rng() % 20, kLetters, 26) + "\"";
  return "\"" + random_word(rng, 20 + rng() % 40, kB64, 64) + "\"";
}

std::string script(Rng& rng, std::size_t n) {
  // Each file gets its own 400 identifiers of 1 to 9 characters and 600 phrases of 3 to 12 tokens,
  // so phrase repetition happens within one file.
  std::vector<std::string> names(400);
  for (auto& w : names) w = random_word(rng, 1 + rng() % 9, kLetters, sizeof kLetters - 1);
  std::vector<std::string> phrases(600);
  for (auto& p : phrases) {
    for (int k = 3 + static_cast<int>(rng() % 10); k > 0; --k) p += token(rng, names);
  }
  std::string s;
  s.reserve(n + 256);
  // Appends until there are at least n characters, then resize cuts the last piece, so the result
  // is exactly n characters long; reserve leaves some room for that overshoot.
  while (s.size() < n) {
    s += (rng() % 100 < kPhrasePercent) ? phrases[zipf(rng, phrases.size())] : token(rng, names);
  }
  s.resize(n);
  return s;
}

std::string noise(Rng& rng, std::size_t n) {
  // Every byte is the low 8 bits of an rng() draw, which compression cannot shrink.
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

// `count` sizes that add up to `total`, spread over orders of magnitude, with an optional
// fixed largest one.
std::vector<std::size_t> sizes(Rng& rng, std::size_t count, std::size_t total,
                               std::size_t largest = 0) {
  // Weights are exp of a uniform value between log 300 and log 300000, so they spread evenly over
  // three orders of magnitude instead of clustering near the top.
  std::vector<double> w(count);
  for (auto& x : w)
    x = std::exp(std::uniform_real_distribution<double>(std::log(300.0), std::log(300000.0))(rng));
  std::size_t rest = total;
  std::size_t first = 0;
  std::vector<std::size_t> out(count);
  // A fixed largest size goes to index 0 and is taken out of the budget before the other shares
  // are computed.
  if (largest && count > 0) {
    out[0] = largest;
    rest -= largest;
    first = 1;
  }
  double sum = 0;
  for (std::size_t i = first; i < count; ++i) sum += w[i];
  std::size_t used = 0;
  for (std::size_t i = first; i < count; ++i) {
    // Each share is its weight's fraction of the remaining budget, truncated and then raised to at
    // least 60 bytes.
    out[i] =
        std::max<std::size_t>(60, static_cast<std::size_t>(w[i] / sum * static_cast<double>(rest)));
    used += out[i];
  }
  // The last file absorbs what truncation left over; with rest 1000 and shares 333, 333, 333 (used
  // 999), it becomes 334 and the sizes sum to total. When the 60-byte floor pushed used past rest,
  // nothing is added.
  if (count > first)
    out[count - 1] = std::max<std::size_t>(60, out[count - 1] + rest - std::min(rest, used));
  return out;
}

struct Writer {
  fs::path root;
  TreeTotals totals;
  // Creates any missing parent folders and truncates an existing file; smallest is taken from the
  // first file, because its zero start would otherwise remain the minimum.
  void operator()(const std::string& rel, const std::string& bytes) {
    const fs::path file = root / rel;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ++totals.files;
    totals.bytes += bytes.size();
    totals.largest = std::max<std::uint64_t>(totals.largest, bytes.size());
    totals.smallest =
        totals.files == 1 ? bytes.size() : std::min<std::uint64_t>(totals.smallest, bytes.size());
  }
};

// Eight characters from a 64-character set, for chunk file names.
std::string hashed(Rng& rng) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  return random_word(rng, 8, kChars, 64);
}

}  // namespace

TreeTotals make_web_tree(const fs::path& dir) {
  // The folder is removed first, so no file from an earlier tree is left next to the new ones.
  fs::remove_all(dir);
  // The fixed seed is what makes every call produce the same tree.
  Rng rng(20261123);
  Writer put{dir, {}};

  // Scripts: nine named ones at the top level (the largest among them), the rest hashed chunks.
  const auto js = sizes(rng, 1015, 61'137'007, 5'524'227);
  const char* top[] = {"pdf.worker.min.js", "pdf.min.js",       "xlsx.full.min.js",
                       "jszip.min.js",      "canvas-engine.js", "sw.js",
                       "registerSW.js",     "workbox-sw.js",    "sw-helpers.js"};
  for (std::size_t i = 0; i < js.size(); ++i) {
    const std::string name =
        i < 9 ? top[i]
              : (i == 9 ? "assets/index-DgRNMDMo.js" : "assets/chunk-" + hashed(rng) + ".js");
    put(name, script(rng, js[i]));
  }
  // Groups of numbered files, then single files; pictures, fonts and model data are already
  // compressed and stored as noise.
  struct Group {
    const char* prefix;
    const char* ext;
    std::size_t count, total;
    bool text;
  };
  // Each group's total is split by sizes over count files named prefix, index and extension; text
  // groups get script content and the rest get noise.
  const Group groups[] = {{"ort/ort-runtime-", ".mjs", 2, 799'825, true},
                          {"assets/style-", ".css", 5, 398'857, true},
                          {"brenk-defaults/mark-", ".svg", 26, 35'528 - 58, true},
                          {"stageplot-icons/icon-", ".webp", 149, 3'130'976, false},
                          {"fonts/Inter-", ".woff2", 26, 594'040, false},
                          {"icons/icon-", ".png", 7, 129'844, false}};
  for (const auto& g : groups) {
    const auto each = sizes(rng, g.count, g.total);
    for (std::size_t i = 0; i < each.size(); ++i) {
      put(g.prefix + std::to_string(i) + g.ext,
          g.text ? script(rng, each[i]) : noise(rng, each[i]));
    }
  }
  struct Single {
    const char* name;
    std::size_t size;
    bool text;
  };
  const Single singles[] = {{"index.html", 8'000, true},
                            {"landing-mock.html", 2'069, true},
                            {"favicon.svg", 58, true},
                            {"data/time-zones.geojson", 218'633, true},
                            {"version.json", 152, true},
                            {"manifest.webmanifest", 865, true},
                            {".well-known/security.txt", 165, true},
                            {"negotiator/road.jpg", 20'000, false},
                            {"logos/customer.jpg", 9'490, false},
                            {"favicon.ico", 5'756, false},
                            {"picovoice/model.pv", 984'948, false},
                            {"picovoice/keyword.ppn", 2'776, false}};
  // version.json is written in this last batch, and it is the file whose presence lets prepare in
  // the packing benchmark reuse the folder; a run stopped before it is rebuilt from scratch.
  for (const auto& f : singles) put(f.name, f.text ? script(rng, f.size) : noise(rng, f.size));
  return put.totals;
}

}  // namespace brenk::bench
