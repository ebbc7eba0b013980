// Reading a command's arguments from the JSON body of a page call, with the dispatcher's texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "host/command.h"

namespace brenk::host {

// Either a value or the full error text the command answers ("invalid args `k` for command ...").
template <class T>
struct ArgResult {
  std::optional<T> value;
  std::string error;
  explicit operator bool() const { return value.has_value(); }
  const T& operator*() const { return *value; }
  const T* operator->() const { return &*value; }
};

ArgResult<std::string> text_arg(const CommandRequest& req, const char* key);
ArgResult<std::optional<std::string>> optional_text_arg(const CommandRequest& req, const char* key);
ArgResult<std::uint64_t> u64_arg(const CommandRequest& req, const char* key);
ArgResult<std::optional<std::uint64_t>> optional_u64_arg(const CommandRequest& req,
                                                         const char* key);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(const std::string& command, const char* key, const std::string& reason);
// The text for a required key that is absent.
std::string missing_arg(const std::string& command, const char* key);

}  // namespace brenk::host
