// Where a page call comes from: the own page or anything else.
#pragma once

namespace brenk::config {

enum class Origin { Local, Remote };

}  // namespace brenk::config
