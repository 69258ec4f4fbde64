// The setup tests' message boxes: the library's message-box seam set to
// RecordBox notes each box shown ("title|text") and answers it from a queue
// (IDNO when the queue is empty or no recorder is set).
#pragma once

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

namespace {

struct BOXES {
    std::vector<std::string> Shown;   // "title|text"
    std::deque<int> Answers;          // IDNO when none is left
};
BOXES *gBoxes = nullptr;

int RecordBox(void *owner, const char *text, const char *title, unsigned int style) {
    (void)owner;
    (void)style;
    if (!gBoxes)
        return IDNO;
    gBoxes->Shown.push_back(std::string(title ? title : "") + "|" + (text ? text : ""));
    int answer = gBoxes->Answers.empty() ? IDNO : gBoxes->Answers.front();
    if (!gBoxes->Answers.empty())
        gBoxes->Answers.pop_front();
    return answer;
}

} // namespace
