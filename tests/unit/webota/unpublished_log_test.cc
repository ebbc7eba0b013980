#include <gtest/gtest.h>

#include "support/call.h"
#include "webota/launch_log.h"
#include "webota/updater_global.h"

namespace brenk::webota {
namespace {

TEST(UnpublishedLog, WritesAndReadsNothing) {
  if (updater_global()) GTEST_SKIP() << "a record was already published in this process";
  log_event("launch", {{"pick", nullptr}});  // must not crash or write
  EXPECT_EQ(std::get<host::Json>(test::call("web_log", host::Json::object())), host::Json::array());
}

}  // namespace
}  // namespace brenk::webota
