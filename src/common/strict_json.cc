#include "common/strict_json.h"

#include <set>

namespace brenk {

namespace {

struct Refused {
  std::string text;
};

struct Frame {
  bool object = false;
  bool checked = false;
  std::set<std::string> keys;
  std::string last_key;
};

// The reader's own text without its "[json.exception...] " label.
std::string reader_text(const std::exception& e) {
  std::string text = e.what();
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

}  // namespace

std::variant<nlohmann::json, std::string> parse_json_strict(std::string_view text,
                                                            const CheckedObject& checked,
                                                            std::size_t max_depth) {
  using Event = nlohmann::json::parse_event_t;
  std::vector<Frame> stack;
  // The keys above the innermost open container, kept as it goes so that deep input stays
  // linear.
  std::vector<std::string> path;
  auto callback = [&](int, Event event, nlohmann::json& parsed) {
    switch (event) {
      case Event::object_start:
      case Event::array_start: {
        if (stack.size() >= max_depth) throw Refused{"nested too deeply"};
        if (!stack.empty()) path.push_back(stack.back().object ? stack.back().last_key : "[]");
        Frame frame;
        frame.object = event == Event::object_start;
        if (frame.object) frame.checked = checked(path);
        stack.push_back(std::move(frame));
        break;
      }
      case Event::key: {
        Frame& frame = stack.back();
        const auto& key = parsed.get_ref<const std::string&>();
        if (frame.checked && !frame.keys.insert(key).second) {
          throw Refused{"duplicate key \"" + key + "\""};
        }
        frame.last_key = key;
        break;
      }
      case Event::object_end:
      case Event::array_end:
        stack.pop_back();
        if (!stack.empty()) path.pop_back();
        break;
      case Event::value:
        break;
    }
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), callback);
  } catch (const Refused& r) {
    return r.text;
  } catch (const nlohmann::json::exception& e) {
    return reader_text(e);
  }
}

}  // namespace brenk
