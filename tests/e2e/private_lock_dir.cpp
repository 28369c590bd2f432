// Every program these tests start keeps its UUCP lock files in a directory of the test
// process's own (a test that wants another sets NIMBORAX_LOCK_DIR for its child), so that no
// test touches the machine's lock directory, where a getty or another test's run may be.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace e2e {
namespace {

class PrivateLockDir : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/nimborax-e2e-locks.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("NIMBORAX_LOCK_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::string dir_;
};

[[maybe_unused]] ::testing::Environment* const kPrivateLockDir =
    ::testing::AddGlobalTestEnvironment(new PrivateLockDir);

}  // namespace
}  // namespace e2e
