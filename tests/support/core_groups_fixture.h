// The main window's host as the page reaches it: through the real access rules, answered by the
// headless backend.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "config/built_in_config.h"
#include "host/headless/headless_host.h"

namespace brenk::test::host_calls {

using host::Answer;
using host::ErrorAnswer;
using host::HostBuilder;
using host::Json;
using host::headless::HeadlessApp;

inline std::string error_text(const Answer& a) {
  if (!std::holds_alternative<ErrorAnswer>(a))
    return "<not an error: " + std::get<Json>(a).dump() + ">";
  return std::get<ErrorAnswer>(a).value.get<std::string>();
}

inline Json value(const Answer& a) {
  if (auto* e = std::get_if<ErrorAnswer>(&a)) ADD_FAILURE() << "error: " << e->value.dump();
  if (auto* j = std::get_if<Json>(&a)) return *j;
  return nullptr;
}

class CoreGroups : public ::testing::Test {
 protected:
  CoreGroups()
      : config(config::make_built_in_config()),
        app(HostBuilder{"01234567890123456789", {}, {}}, config, nullptr) {}
  config::BuiltInConfig config;
  HeadlessApp app;
};

}  // namespace brenk::test::host_calls
