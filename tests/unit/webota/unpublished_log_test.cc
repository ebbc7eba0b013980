/*
 * These tests cover the process before any updater record is published: logging is then a no-op
 * and the web log reads as an empty array, and an update check answers "not installed" while
 * status reports built-in defaults. Both skip once `updater_global()` returns a record, because
 * that record is process-wide and another test may have published it first.
 */
#include <gtest/gtest.h>

#include "config/build_version.h"
#include "support/call.h"
#include "webota/launch_log.h"
#include "webota/updater_global.h"

namespace brenk::webota {
namespace {

TEST(UnpublishedLog, WritesAndReadsNothing) {
  if (updater_global()) GTEST_SKIP() << "a record was already published in this process";
  // A null value in the payload still must not reach a log, since no record exists to hold one.
  log_event("launch", {{"pick", nullptr}});  // must not crash or write
  EXPECT_EQ(std::get<host::Json>(test::call("web_log", host::Json::object())), host::Json::array());
}

TEST(UnpublishedUpdater, ChecksAreNotInstalledAndStatusIsTheDefault) {
  if (updater_global()) GTEST_SKIP() << "a record was already published in this process";
  auto check = test::call("web_update_check", host::Json::object());
  ASSERT_TRUE(std::holds_alternative<host::ErrorAnswer>(check));
  EXPECT_EQ(std::get<host::ErrorAnswer>(check).value, "not installed");
  auto status = test::call("web_status", host::Json::object());
  ASSERT_TRUE(std::holds_alternative<host::OrderedJson>(status));
  // With no record the status shows the built-in bundle running and the shell's build version,
  // nothing waiting, current or marked bad, and generation 0.
  EXPECT_EQ(std::get<host::OrderedJson>(status).dump(),
            R"({"running":"built-in","shell":")" + std::string(config::build::kVersion) +
                R"(","waiting":null,"on_trial":false,)"
                R"("current":null,"bad":[],"gen":0,"last_bad_reason":null})");
}

}  // namespace
}  // namespace brenk::webota
