// The web page's files, compiled into the program as a brotli-compressed perfect-hash table.
#pragma once

#include <memory>

#include "config/asset_provider.h"

namespace brenk::config {

// The program's own embedded file table (an AssetProvider; get decodes on every call).
std::shared_ptr<const config::AssetProvider> embedded_files();

}  // namespace brenk::config
