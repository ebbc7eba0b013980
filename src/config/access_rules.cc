#include "config/access_rules.h"

namespace brenk::config {

const AccessRules& access_rules() {
  static const AccessRules rules;
  return rules;
}

}  // namespace brenk::config
