// Test main: no assertion may ever show a question box in a test. A report
// that no AssertRecorder expects fails the running test.
#include <gtest/gtest.h>

#include "merrow/base/arvex.h"

namespace {
int UnexpectedAssertion(const ASSERTREPORT *report) {
    ADD_FAILURE() << "unexpected assertion: " << report->Condition << " at " << report->File << ":"
                  << report->Line << " info: " << report->Info;
    return 1;
}
} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    SetAssertHook(&UnexpectedAssertion);
    return RUN_ALL_TESTS();
}
