/*
 * Gives a keychain status its report text: its message, else its numeric code.
 */
#include "platform/keychain.h"

namespace brenk::platform {

std::string status_text(const KeychainStatus& status) {
  if (!status.message.empty()) return status.message;
  return "error code " + std::to_string(status.code);
}

}  // namespace brenk::platform
