#include "os/host_path_rules.h"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

TEST(HostPathRules, AreTheRulesOfTheBuildsPlatform) {
#ifdef _WIN32
  EXPECT_EQ(&hostPathRules(), &windowsPathRules()) << "this build runs on a Windows host";
#else
  EXPECT_EQ(&hostPathRules(), &posixPathRules()) << "this build runs on a POSIX host";
#endif
}

}  // namespace
}  // namespace talvoro
