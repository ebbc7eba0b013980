// Looks for an owner key's private scalar in this process's memory that a core dump would include:
// every readable mapping without the "dd" flag (OpenSSL's secure heap and SecretBytes carry it).
#pragma once

#include <vector>

#include "common/secret_bytes.h"

namespace brenk::test {

class ScalarScan {
 public:
  // The scalar of an owner-key document, kept only in wiped, undumped pages.
  explicit ScalarScan(const SecretBytes& document);
  // Whether either half of the scalar, in either byte order (numbers keep it in the machine's
  // order), sits in dumped memory: a freed copy loses its first bytes to the allocator.
  bool found() const;

 private:
  std::vector<SecretBytes> needles_;
};

}  // namespace brenk::test
