// Records assertion reports instead of asking the question box.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "merrow/base/arvex.h"

struct RECORDEDASSERT {
    std::string Title;
    std::string Condition;
    std::string File;
    int Line;
    unsigned long LastError;
    std::string LastErrorText;
    std::string Info;
    std::string Text;
    int Quiet;
};

// While an AssertRecorder lives, every report is recorded and answered with
// Answer (1: go on). Without one, the test main fails the running test on any
// report.
class AssertRecorder {
public:
    AssertRecorder();
    ~AssertRecorder();

    std::vector<RECORDEDASSERT> Reports();
    size_t Count();
    // Number of reports with this condition text.
    size_t CountOf(const std::string &condition);
    void Clear();

    int Answer = 1;

private:
    static int Hook(const ASSERTREPORT *report);
    std::mutex Lock;
    std::vector<RECORDEDASSERT> List;
    ASSERTHOOK Previous;
    AssertRecorder *PreviousRecorder;
};
