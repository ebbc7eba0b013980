// The page's file handling in the real web view under Xvfb: a CSV made as a blob and saved
// through a programmatic link click lands in Downloads byte for byte and is opened; a PDF given
// to window.open in self-test mode lands in the previews folder and is not opened. Exit status 0
// when every check passed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/support/page_harness.h"
#include "support/temp_dir.h"

namespace {

using namespace brenk;
namespace fs = std::filesystem;

constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><title>files</title>
<script type="module">
import { installDesktopFiles } from "/files.js";
installDesktopFiles();
const csv = () => new Blob([new TextEncoder().encode("day,city\r\n1,K\u00f6ln\r\n2,Z\u00fcrich\r\n"),
                           Uint8Array.from({ length: 256 }, (_, i) => i)], { type: "text/csv" });
async function saved(before) {
  for (let i = 0; i < 200 && window.__brenkLastSaved === before; i++) await new Promise((r) => setTimeout(r, 50));
  return window.__brenkLastSaved;
}
const report = {};
const link = document.createElement("a");
link.href = URL.createObjectURL(csv());
link.download = "tour days/Q3.csv";
link.click();
report.csv = await saved(undefined);
window.__brenkFileMode = "selftest";
window.open("data:application/pdf;base64,JVBERi0xLjQK");
report.preview = await saved(report.csv);
await window.__BRENK_IPC__.invoke("report", report);
</script>)HTML";

bool check(const char* what, bool ok) {
  std::printf("%s: %s\n", what, ok ? "ok" : "FAILED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  fs::path root = argv[2];
  fs::remove_all(root);
  fs::path home = root / "home", bin = root / "bin", record = root / "opened";
  fs::create_directories(home / "Downloads");
  fs::create_directories(bin);
  {
    std::ofstream stand_in(bin / "xdg-open");
    stand_in << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << record.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  setenv("HOME", home.c_str(), 1);
  setenv("TMPDIR", (root / "tmp").c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);

  test::PageRun run;
  run.label = "files";
  run.files["/index.html"] = kPage;
  run.files["/files.js"] = test::read_file(argv[1]);
  run.start_path = "/index.html";
  run.data_dir = root / "webview";
  host::Json report = test::run_page(std::move(run));

  std::printf("report: %s\n", report.dump().c_str());
  std::string expected = "day,city\r\n1,K\xC3\xB6ln\r\n2,Z\xC3\xBCrich\r\n";
  for (int i = 0; i < 256; ++i) expected.push_back(static_cast<char>(i));
  fs::path csv = home / "Downloads" / "tour days-Q3.csv";
  fs::path preview = root / "tmp" / "BRENK previews" / "BRENK.pdf";
  bool ok = check("csv path", report.value("csv", "") == csv.string());
  ok = check("csv bytes", test::read_file(csv) == expected) && ok;
  ok = check("preview path", report.value("preview", "") == preview.string()) && ok;
  ok = check("preview bytes", test::read_file(preview) == "%PDF-1.4\n") && ok;
  // The CSV opens in its application; the self-test file opens nothing.
  for (int i = 0; i < 100 && test::read_file(record).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ok = check("opened", test::read_file(record) == csv.string() + "\n") && ok;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
