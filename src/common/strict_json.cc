#include "common/strict_json.h"

namespace brenk {

namespace {

using Json = nlohmann::json;

// The reader's own text without its "[json.exception...] " label.
std::string reader_text(const std::exception& e) {
  std::string text = e.what();
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

// Builds the value as the reader goes, checking each container as it opens and each key as it
// comes. Page calls pass through here on every call, so it keeps no copy of the keys beside the
// value's own and asks the reader for no callback per value.
class StrictBuilder {
 public:
  StrictBuilder(const CheckedObject& checked, std::size_t max_depth)
      : checked_(checked), max_depth_(max_depth) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(std::move(v)); }
  bool binary(Json::binary_t& v) { return put(std::move(v)); }

  bool start_object(std::size_t) { return open(Json::object(), true); }
  bool start_array(std::size_t) { return open(Json::array(), false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    Frame& frame = stack_.back();
    if (frame.checked && frame.value->contains(key)) {
      refused_ = "duplicate key \"" + key + "\"";
      return false;
    }
    // In an object that is not checked a later key replaces an earlier one.
    frame.slot = &(*frame.value)[key];
    frame.key = std::move(key);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
    refused_ = reader_text(e);
    return false;
  }

  Json& value() { return root_; }
  const std::string& refused() const { return refused_; }

 private:
  struct Frame {
    Json* value;
    Json* slot = nullptr;  // where an object's next member goes
    bool checked = false;
    std::string key;
  };

  Json* place(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& top = stack_.back();
    if (top.value->is_array()) {
      top.value->push_back(std::move(v));
      return &top.value->back();
    }
    *top.slot = std::move(v);
    return top.slot;
  }

  template <typename V>
  bool put(V&& v) {
    place(Json(std::forward<V>(v)));
    return true;
  }

  bool open(Json&& empty, bool object) {
    if (stack_.size() >= max_depth_) {
      refused_ = "nested too deeply";
      return false;
    }
    if (!stack_.empty())
      path_.push_back(stack_.back().value->is_object() ? stack_.back().key : "[]");
    Frame frame{place(std::move(empty)), nullptr, false, {}};
    if (object) frame.checked = checked_(path_);
    stack_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    stack_.pop_back();
    if (!stack_.empty()) path_.pop_back();
    return true;
  }

  const CheckedObject& checked_;
  std::size_t max_depth_;
  Json root_;
  std::vector<Frame> stack_;
  // The keys above the innermost open container, kept as it goes so that deep input stays linear.
  std::vector<std::string> path_;
  std::string refused_;
};

}  // namespace

std::variant<nlohmann::json, std::string> parse_json_strict(std::string_view text,
                                                            const CheckedObject& checked,
                                                            std::size_t max_depth) {
  // The library's reader ends the text at a NUL and would take what stands before it for all.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return "a NUL byte at offset " + std::to_string(nul) + " of the text";
  }
  StrictBuilder builder(checked, max_depth);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return builder.refused();
  } catch (const Json::exception& e) {
    return reader_text(e);
  }
  return std::move(builder.value());
}

}  // namespace brenk
