/*
 * Routes assertion reports to the newest living recorder: the constructor makes itself gCurrent
 * and installs the static Hook, and the destructor puts back the hook and recorder it found.
 * Recorders must therefore end in the reverse order of their creation.
 */
#include "assertrecorder.h"

namespace {
AssertRecorder *gCurrent = nullptr;
}

AssertRecorder::AssertRecorder() {
    PreviousRecorder = gCurrent;
    gCurrent = this;
    Previous = SetAssertHook(&AssertRecorder::Hook);
}

AssertRecorder::~AssertRecorder() {
    SetAssertHook(Previous);
    gCurrent = PreviousRecorder;
}

int AssertRecorder::Hook(const ASSERTREPORT *report) {
    AssertRecorder *self = gCurrent;
    if (!self)
        return 1;
    RECORDEDASSERT r;
    r.Title = report->Title;
    r.Condition = report->Condition;
    r.File = report->File;
    r.Line = report->Line;
    r.LastError = report->LastError;
    r.LastErrorText = report->LastErrorText;
    r.Info = report->Info;
    r.Text = report->Text;
    r.Quiet = report->Quiet;
    // The fields are gathered before the lock is taken, so it covers only the list that Reports,
    // Count, CountOf and Clear share with threads that report.
    std::lock_guard<std::mutex> g(self->Lock);
    self->List.push_back(r);
    return self->Answer;
}

std::vector<RECORDEDASSERT> AssertRecorder::Reports() {
    std::lock_guard<std::mutex> g(Lock);
    return List;
}

size_t AssertRecorder::Count() {
    std::lock_guard<std::mutex> g(Lock);
    return List.size();
}

size_t AssertRecorder::CountOf(const std::string &condition) {
    std::lock_guard<std::mutex> g(Lock);
    size_t n = 0;
    for (const auto &r : List)
        if (r.Condition == condition)
            n++;
    return n;
}

void AssertRecorder::Clear() {
    std::lock_guard<std::mutex> g(Lock);
    List.clear();
}
