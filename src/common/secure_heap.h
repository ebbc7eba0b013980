// OpenSSL's secure heap: locked pages left out of core dumps and wiped on free, where OpenSSL
// keeps private key numbers once it is started. Start it before other threads use OpenSSL.
#pragma once

namespace brenk {

// Starts the heap once per process; later calls do nothing. False when the system refused it
// (private keys then live in the ordinary heap).
bool start_secure_heap();

}  // namespace brenk
