/*
 * Checks that update_endpoint_url fills in every {{current_version}}, {{target}} and {{arch}},
 * repeats included, and leaves an unknown placeholder such as {{x}} as written.
 */
#include "shell/app_update/update_endpoint.h"

#include <gtest/gtest.h>

namespace brenk::shell {
namespace {

TEST(UpdateEndpoint, EveryPlaceholderIsFilledIn) {
  EXPECT_EQ(update_endpoint_url(
                "https://h/u?c={{current_version}}&t={{target}}&a={{arch}}&again={{arch}}{{x}}",
                "1.2.0", "linux", "x86_64"),
            "https://h/u?c=1.2.0&t=linux&a=x86_64&again=x86_64{{x}}");
}

}  // namespace
}  // namespace brenk::shell
