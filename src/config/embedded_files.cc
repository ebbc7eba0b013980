#include "config/embedded_files.h"

#include "config/embedded_file_table.h"

// Emitted by the web-file packer into the program image (library brenk_web_files).
extern "C" const brenk::config::phf::TableView brenk_web_files_table;

namespace brenk::config {

std::shared_ptr<const config::AssetProvider> embedded_files() {
  static const auto table = std::make_shared<const EmbeddedFileTable>(brenk_web_files_table);
  return table;
}

}  // namespace brenk::config
