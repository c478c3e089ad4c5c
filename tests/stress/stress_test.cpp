// Many processes appending and revising at once in shared mode through the database
// layer; then the count is exact, no record is torn or twice, every memo is its own, in
// the engine and in the independent readers.
#include <gtest/gtest.h>

#include "tests/common/test_files.h"
#include "tests/stress/stress_workload.h"
#include "db/new_log.h"

namespace {

TEST(Stress, ManyProcessesAppendAndReviseAtOnce) {
  testfiles::TempDir dir;
  std::string why;
  ASSERT_EQ(tools::CreateEmptyLog(dir.Path.string(), why), 0) << why;
  constexpr int kWorkers = 6, kAppends = 40;
  EXPECT_EQ(stress::RunWorkers(dir.Path.string(), kWorkers, kAppends), 0);
  EXPECT_EQ(stress::CheckLog(dir.Path.string(), kWorkers, kAppends), "");
  EXPECT_EQ(stress::PeerCheck(VOR_PYTHON, dir.Path.string()), "");
}

}  // namespace
