#include "common/process_stamp.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brenk {
namespace {

TEST(ProcessStamp, TellsARunningProcessFromAnEndedOneAndFromALaterOne) {
  auto self = process_stamp(::getpid());
  ASSERT_TRUE(self);
  EXPECT_TRUE(still_runs(*self));
  // Another process given the same number later starts at another time.
  EXPECT_FALSE(still_runs({self->pid, self->start + 1}));

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  // Defunct until reaped, then gone: neither runs.
  auto stamp = process_stamp(child);
  ASSERT_TRUE(stamp);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(still_runs(*stamp));
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(still_runs(*stamp));
  EXPECT_FALSE(process_stamp(child));
}

TEST(ProcessStamp, ReadsBackOnlyWhatItWrites) {
  ProcessStamp stamp{4321, 18446744073709551615u};
  EXPECT_EQ(stamp_text(stamp), "4321:18446744073709551615");
  EXPECT_EQ(parse_stamp(stamp_text(stamp)), stamp);
  EXPECT_EQ(parse_stamp("2:0"), (ProcessStamp{2, 0}));
  for (const char* text :
       {"", ":", "4321", "4321:", ":5", "1:5", "0:5", "-3:5", "+3:5", " 3:5", "3:5 ", "3:5:6",
        "3:x", "3;5", "2147483648:5", "3:18446744073709551616", "0x10:5"}) {
    EXPECT_FALSE(parse_stamp(text)) << text;
  }
}

}  // namespace
}  // namespace brenk
