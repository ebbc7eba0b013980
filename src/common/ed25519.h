// Ed25519 signature checks with a raw 32-byte public key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brenk {

// Whether the 64-byte `signature` over the message is made by the key.
bool ed25519_verify(const std::uint8_t* public_key, const std::uint8_t* signature,
                    const std::uint8_t* message, std::size_t length);

}  // namespace brenk
