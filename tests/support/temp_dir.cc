/*
 * Creates a uniquely named folder with mkdtemp and removes it, with everything inside, on
 * destruction. Also provides helpers that read and write whole files in binary mode.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brenk::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "brenk-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Passing an error_code means removal errors are swallowed, so the destructor does not throw.
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  // Parent folders are created first, and any existing file is truncated.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace brenk::test
