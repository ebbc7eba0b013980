#include "config/embedded_files.h"

namespace brenk::config {

std::shared_ptr<const host::AssetProvider> embedded_files() {
  static auto empty = std::make_shared<const host::EmptyAssetProvider>();
  return empty;
}

}  // namespace brenk::config
