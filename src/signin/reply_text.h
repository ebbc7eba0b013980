// Decoding a reply body to UTF-8 text by its byte-order mark or its Content-Type charset.
#pragma once

#include <string>
#include <string_view>

namespace brenk::signin {

// A byte-order mark (UTF-8, UTF-16LE, UTF-16BE) wins and is dropped; else the charset parameter
// of `content_type` (UTF-8, UTF-16LE/BE and the common single-byte encodings, by their web
// labels); else UTF-8. Malformed sequences become U+FFFD.
std::string decode_reply_text(std::string_view body, std::string_view content_type);

}  // namespace brenk::signin
