// The scheme's side of an answer whose bytes are still arriving.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "host/byte_stream.h"

namespace brenk::host::gtk {

// A GInputStream over the reader's bytes. An asynchronous read completes on the main context it
// was started from, as soon as bytes, the end or a failure arrive; a failure of the bytes is a
// failed read with its text, told first to `on_failure` (on that context) when given. Closing or
// dropping the stream tells the producer to stop.
GInputStream* answer_input_stream(std::shared_ptr<ByteStream::Reader> reader,
                                  std::function<void(const std::string&)> on_failure = nullptr);

}  // namespace brenk::host::gtk
