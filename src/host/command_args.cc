/*
 * Reads typed command arguments by key from a JSON object body. lookup sorts a key into absent,
 * null or present, and turns a bytes body into an error. The converters check the value's kind and
 * word a reason. read combines these into an ArgResult for optional arguments. unwrap flattens
 * that for required ones, whose success always carries a value.
 */
#include "host/command_args.h"

#include "common/json_text.h"

namespace brenk::host {

namespace {

using host::Json;

// The JSON reader's description of a value of the wrong kind.
std::string found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      // The string is quoted through json_text rather than dumped raw.
      return "string " + json_text(v);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

enum class Presence { Absent, Null, Present };

// Looks the key up; sets `error` for a raw body.
Presence lookup(const CommandRequest& req, const char* key, const Json** out, std::string* error) {
  // A bytes body is an error for every key, whether or not it is optional.
  if (req.raw()) {
    *error = invalid_args(req.name, key,
                          "command " + req.name + " expected a value for key " + key +
                              " but the IPC call used a bytes payload");
    return Presence::Absent;
  }
  const Json& body = std::get<Json>(req.body);
  // A body that is not an object has no keys, so a required argument gets missing_arg.
  if (!body.is_object()) return Presence::Absent;
  auto it = body.find(key);
  if (it == body.end()) return Presence::Absent;
  *out = &*it;
  // Null is kept apart so that optional arguments take it as absent. A required one still converts
  // it and fails, as in "invalid type: null, expected a string".
  return it->is_null() ? Presence::Null : Presence::Present;
}

bool to_text(const Json& v, std::string* out, std::string* reason) {
  if (!v.is_string()) {
    *reason = "invalid type: " + found(v) + ", expected a string";
    return false;
  }
  *out = v.get<std::string>();
  return true;
}

bool to_u64(const Json& v, std::uint64_t* out, std::string* reason) {
  if (v.is_number_unsigned()) {
    *out = v.get<std::uint64_t>();
    return true;
  }
  // Negative integers give a value error, other kinds a type error. -1 gives "invalid value:
  // integer `-1`, expected u64", while 1.5 gives "invalid type: floating point `1.5`, expected
  // u64".
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    *out = static_cast<std::uint64_t>(v.get<std::int64_t>());
    return true;
  }
  if (v.is_number_integer()) {
    *reason = "invalid value: " + found(v) + ", expected u64";
    return false;
  }
  *reason = "invalid type: " + found(v) + ", expected u64";
  return false;
}

template <class T, class Convert>
ArgResult<std::optional<T>> read(const CommandRequest& req, const char* key, bool required,
                                 Convert convert) {
  ArgResult<std::optional<T>> r;
  const Json* v = nullptr;
  Presence p = lookup(req, key, &v, &r.error);
  // The lookup's error is returned as it stands, with no value.
  if (!r.error.empty()) return r;
  if (p == Presence::Absent) {
    // An absent optional argument succeeds with an empty optional; an absent required one fails.
    if (required)
      r.error = missing_arg(req.name, key);
    else
      r.value.emplace();
    return r;
  }
  if (p == Presence::Null && !required) {
    r.value.emplace();
    return r;
  }
  T out{};
  std::string reason;
  if (!convert(*v, &out, &reason)) {
    r.error = invalid_args(req.name, key, reason);
    return r;
  }
  r.value.emplace(std::move(out));
  return r;
}

template <class T>
ArgResult<T> unwrap(ArgResult<std::optional<T>> r) {
  ArgResult<T> out;
  out.error = std::move(r.error);
  // On error the value stays default-constructed; callers should check error first.
  if (r.value && *r.value) out.value = std::move(**r.value);
  return out;
}

}  // namespace

std::string invalid_args(const std::string& command, const char* key, const std::string& reason) {
  // For key path and command open this gives "invalid args `path` for command `open`: " followed
  // by the reason.
  return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + reason;
}

std::string missing_arg(const std::string& command, const char* key) {
  return invalid_args(command, key, "command " + command + " missing required key " + key);
}

ArgResult<std::string> text_arg(const CommandRequest& req, const char* key) {
  return unwrap(read<std::string>(req, key, true, to_text));
}
ArgResult<std::optional<std::string>> optional_text_arg(const CommandRequest& req,
                                                        const char* key) {
  return read<std::string>(req, key, false, to_text);
}
ArgResult<std::uint64_t> u64_arg(const CommandRequest& req, const char* key) {
  return unwrap(read<std::uint64_t>(req, key, true, to_u64));
}
ArgResult<std::optional<std::uint64_t>> optional_u64_arg(const CommandRequest& req,
                                                         const char* key) {
  return read<std::uint64_t>(req, key, false, to_u64);
}

}  // namespace brenk::host
