// The cross-process UI driver against a program of its own (uidriverpeer):
// what the driver reads is what the program shows, and what it does reaches
// the program as a user's typing, clicks and keys do.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testfiles.h"
#include "testprogram.h"
#include "uidriver.h"

namespace fs = std::filesystem;
using namespace uidriver;

namespace {

class UiDriverTest : public ::testing::Test {
protected:
    fs::path Record = fs::current_path() / "record.txt";
    PROGRAM Peer;
    HWND Dialog = NULL;

    void SetUp() override {
        WriteFile(Record, "");
        ASSERT_TRUE(Peer.Start(UIDRIVERPEER_EXE, "\"" + Record.string() + "\"", fs::current_path()));
        Dialog = WaitForDialog(Peer.Info.dwProcessId, "Driver peer", 30000);
        ASSERT_TRUE(Dialog != NULL);
    }
    std::string Recorded() { return ReadFile(Record); }
    bool WaitForRecord(const std::string &line) {
        return WaitFor([&] { return Recorded().find(line + "\n") != std::string::npos; }, 10000);
    }
};

TEST_F(UiDriverTest, ReadsTypesClicksAndAnswersLikeAUser) {
    // Finding: the dialog by process and title, not by another process.
    EXPECT_EQ(Dialog, FindDialogOfProcess(Peer.Info.dwProcessId));
    EXPECT_EQ(Dialog, FindDialogOfProcess(0, "Driver peer"));
    EXPECT_TRUE(FindDialogOfProcess(GetCurrentProcessId(), "Driver peer") == NULL);
    std::string title;
    EXPECT_EQ(Dialog, FindWindowOfProcess(Peer.Info.dwProcessId, "#32770", &title));
    EXPECT_EQ("Driver peer", title);
    EXPECT_EQ(Dialog, WindowOf(Peer.Info.dwProcessId, "#32770"));
    EXPECT_EQ("Driver peer", WindowTextOf(Dialog));
    EXPECT_NE(std::string::npos, ChildTexts(Dialog).find("Peer ready\n"));

    // Reading.
    EXPECT_EQ("Peer ready", ControlText(Dialog, 651));
    EXPECT_TRUE(ControlEnabled(Dialog, 101));
    EXPECT_FALSE(ControlEnabled(Dialog, 102));
    EXPECT_TRUE(ControlVisible(Dialog, 102));
    EXPECT_FALSE(ControlEnabled(Dialog, 999));
    EXPECT_EQ(BST_UNCHECKED, CheckState(Dialog, 301));
    EXPECT_EQ(-1, CheckState(Dialog, 999));

    // Typing: the program hears the change; the text reads back, also
    // beyond Latin-1.
    ASSERT_TRUE(SetControlText(Dialog, 201, "Grüße €"));
    EXPECT_TRUE(WaitForRecord("change 201 Grüße €")) << Recorded();
    EXPECT_EQ("Grüße €", ControlText(Dialog, 201));
    EXPECT_FALSE(SetControlText(Dialog, 651, "x")) << "a static text takes no typing";
    EXPECT_EQ("Peer ready", ControlText(Dialog, 651));

    // Check box and radio buttons: clicked only when the state differs.
    ASSERT_TRUE(SetCheck(Dialog, 301, true));
    EXPECT_TRUE(WaitForRecord("click 301 1")) << Recorded();
    ASSERT_TRUE(SetCheck(Dialog, 301, true));
    ASSERT_TRUE(SetCheck(Dialog, 301, false));
    EXPECT_TRUE(WaitForRecord("click 301 0")) << Recorded();
    ASSERT_TRUE(ChooseRadio(Dialog, 402));
    EXPECT_TRUE(WaitForRecord("click 402 1")) << Recorded();
    EXPECT_EQ(BST_UNCHECKED, CheckState(Dialog, 401));
    ASSERT_TRUE(ChooseRadio(Dialog, 401));
    EXPECT_EQ(BST_UNCHECKED, CheckState(Dialog, 402));
    std::string record = Recorded();
    size_t first = record.find("click 301 1\n");
    EXPECT_EQ(std::string::npos, record.find("click 301 1\n", first + 1)) << "no second click of a ticked box";

    // A disabled button can't be clicked; no click of a missing control.
    EXPECT_FALSE(Click(Dialog, 102));
    EXPECT_FALSE(Click(Dialog, 999));

    // A box of the program: read and answered; the click does not hold the driver.
    ASSERT_TRUE(Click(Dialog, 101));
    BOX box;
    ASSERT_TRUE(WaitForBox(Peer.Info.dwProcessId, &box, 10000, "Peer box"));
    EXPECT_EQ("Peer box", box.Title);
    EXPECT_EQ("Pressed 101?", box.Text);
    EXPECT_EQ(Peer.Info.dwProcessId, box.ProcessId);
    EXPECT_EQ((std::vector<int>{IDYES, IDNO}), box.Buttons);
    ASSERT_EQ(2u, box.Labels.size());
    BOX any;
    EXPECT_TRUE(FindBox(0, &any, "Peer box"));
    EXPECT_EQ(box.Hwnd, any.Hwnd);
    EXPECT_FALSE(AnswerBox(box, IDCANCEL, 500)) << "the box has no such button";
    EXPECT_FALSE(Click(Dialog, 301)) << "the dialog is disabled while its box is open";
    ASSERT_TRUE(AnswerBox(box, IDNO));
    EXPECT_TRUE(WaitForRecord("box 7")) << Recorded();

    // Esc ends the dialog as Cancel.
    ASSERT_TRUE(PressKey(Dialog, VK_ESCAPE));
    EXPECT_EQ(IDCANCEL, Peer.Wait(15000));
    EXPECT_TRUE(WaitForRecord("end 2")) << Recorded();
}

} // namespace
