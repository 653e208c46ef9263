// Linked into every test program: when the environment names a skip status
// (KESTRUNE_TEST_SKIP_STATUS, set by the ctest tests that run a whole suite), a run in which
// every selected test was skipped and none failed ends with that status, which ctest reports
// as a skipped test instead of a passed one.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class SkipStatus : public testing::EmptyTestEventListener {
public:
    explicit SkipStatus(int status) : status_(status) {}

    void OnTestProgramEnd(const testing::UnitTest& unit) override
    {
        if (unit.skipped_test_count() > 0 && unit.successful_test_count() == 0 &&
            unit.failed_test_count() == 0 && !unit.ad_hoc_test_result().Failed()) {
            std::fflush(nullptr);
            std::exit(status_);
        }
    }

private:
    int status_;
};

const bool g_skipStatusListening = [] {
    const char* text = std::getenv("KESTRUNE_TEST_SKIP_STATUS");
    const int status = text ? std::atoi(text) : 0;
    if (status > 0 && status < 256)
        testing::UnitTest::GetInstance()->listeners().Append(new SkipStatus(status));
    return true;
}();

} // namespace
