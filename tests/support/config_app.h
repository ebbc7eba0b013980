// An application with a configuration and nothing else, for calling command bodies directly.
#pragma once

#include <memory>

#include "config/built_in_config.h"
#include "host/app.h"

namespace brenk::test {

class ConfigApp final : public host::App {
 public:
  void emit(const std::string&, const host::Json&) override {}
  std::shared_ptr<host::WebView> webview(const std::string&) override { return nullptr; }
  void run_on_main(std::function<void()> fn) override { fn(); }
  bool window_focused(const std::string&) override { return false; }
  void exit(int) override {}
  std::optional<std::string> restart() override { return std::nullopt; }
  const config::BuiltInConfig& config() const override { return *config_; }

  void set_config(std::shared_ptr<const config::BuiltInConfig> config) {
    config_ = std::move(config);
  }

 private:
  std::shared_ptr<const config::BuiltInConfig> config_ = std::make_shared<config::BuiltInConfig>();
};

// The one application that `call` hands to the commands it calls.
inline ConfigApp& test_app() {
  static ConfigApp app;
  return app;
}

}  // namespace brenk::test
