// The sound recorder as a real dialog under Xvfb on the program's English
// language module, recording from the fake sound card's microphone (real
// wave-in buffers at the card's clock). Each run is driven from inside the
// dialog's modal loop (STEPDRIVER); the clock is the test's own
// (OSYS::SetClock), message boxes are recorded (WINSEAMS::SetMessageBox).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window/soundrecorder_win32.h"
#include "fakesoundcard.h"
#include "guitest.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/winapp.h"
#include "merrow/base/winseams.h"
#include "merrow/media/sounds.h"

namespace {

// The function-local static loads the DLL once, on the first call, and later calls return the same
// handle. A failed load is kept as well, so SetUp asserts on it before each test.
HMODULE EnglishModule() {
    static HMODULE module = LoadLibraryA(ONDEL_APP_DIR "\\ondelenglish.dll");
    return module;
}

struct BOX {
    std::string Text, Title;
};
std::vector<BOX> gBoxes;
// Returns IDOK at once, so code that shows a message box goes on without a user. Null strings
// become empty ones, because a std::string cannot be built from a null pointer.
int RecordBox(void *, const char *text, const char *title, unsigned int) {
    gBoxes.push_back({text ? text : "", title ? title : ""});
    return IDOK;
}

// Stands still until a test changes it, so an elapsed time read from it is exact and does not
// depend on how fast the machine runs.
long long gNow = 1800000000LL;
long long TestNow() { return gNow; }
const OSYSCLOCK kClock = {TestNow, NULL, NULL, NULL, NULL};

std::string Text(HWND window, int id) {
    char buf[128] = "";
    GetDlgItemTextA(window, id, buf, sizeof(buf));
    return buf;
}

// Posts the click instead of sending it: the step returns first, and the dialog handles the button
// later from its own message loop.
void Press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

class SoundRecorder : public GUITEST {
protected:
    FAKESOUNDCARD Card;
    std::vector<short> Voice;
    // What SetUp replaced. TearDown puts both back, since the message box function and the clock
    // are set process-wide and would otherwise stay in place for later tests.
    WINSEAMS::MESSAGEBOXFN PreviousBox = NULL;
    const OSYSCLOCK *PreviousClock = NULL;

    void SetUp() override {
        GUITEST::SetUp();
        ASSERT_NE((HMODULE)NULL, EnglishModule()) << ONDEL_APP_DIR;
        ARVEXAPP::SetResourceModule(EnglishModule());
        gBoxes.clear();
        PreviousBox = WINSEAMS::SetMessageBox(&RecordBox);
        PreviousClock = OSYS::SetClock(&kClock);
        // Ten seconds of a signal whose every sample differs from its neighbours.
        for (int i = 0; i < 80000; i++)
            Voice.push_back((short)((i * 37) % 20000 - 10000));
        // The samples rise by 37 and wrap within -10000 to 9999: sample 0 is -10000, sample 1 is
        // -9963, and sample 541 wraps to -9983. A lost or shifted sample therefore shows up in a
        // comparison.
        Card.Microphone(Voice);
    }
    // Also sets the locale back to 9, because a German case that stops at a failed assertion would
    // leave it at 7.
    void TearDown() override {
        OSYS::SetClock(PreviousClock);
        WINSEAMS::SetMessageBox(PreviousBox);
        gLocale = 9;
        GUITEST::TearDown();
    }
};

// How the dialog ends, before or while recording, and what it gives.
TEST_F(SoundRecorder, EndsWithARecordingOnlyWhenOneWasMadeAndStopped) {
    enum END { STOP_BUTTON, CLOSE_BOX, CANCEL, ESCAPE };
    struct CASE {
        const char *What;
        bool Record;
        END End;
        int Result;
        bool German;
    } cases[] = {
        {"stop button", true, STOP_BUTTON, 1, false},
        {"stop button, German user interface", true, STOP_BUTTON, 1, true},
        {"close box while recording", true, CLOSE_BOX, 1, false},
        {"close box before recording", false, CLOSE_BOX, 0, false},
        {"cancel while recording", true, CANCEL, 0, false},
        {"escape while recording", true, ESCAPE, 0, false},
        {"cancel before recording", false, CANCEL, 0, false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.What);
        // Set before the recorder is constructed. The resource module stays the English one in
        // both cases; the button text expected while recording is what differs.
        gLocale = c.German ? 7 : 9;
        // The card lives as long as the fixture and its counters run on through all cases, so each
        // case measures against the values taken here.
        int filledBefore = Card.InBuffersFilled();
        size_t recordedBefore = Card.Recorded().size();
        SOUNDRECORDER recorder(nullptr);
        HWND dialog = recorder.hWnd;
        ASSERT_NE((HWND)NULL, dialog);
        EXPECT_NE(0, GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
        std::string idleText = Text(dialog, SOUNDRECORDER_BUTTON);
        STEPDRIVER steps([&recorder] { recorder.EndDialog(0); });
        steps.Until("the dialog shows", [dialog] { return IsWindowVisible(dialog) != FALSE; });
        if (c.Record) {
            steps.Then("start", [&] {
                     // An earlier recording case has moved the clock on by 3725 seconds. It is put
                     // back before the press, so that each recording starts at the same time.
                     gNow = 1800000000LL;
                     Press(dialog, SOUNDRECORDER_BUTTON);
                 })
                .Until("four buffers recorded", [&] { return Card.InBuffersFilled() - filledBefore >= 4; })
                .Then("the running recorder", [&] {
                    EXPECT_EQ(c.German ? "Aufnahme stoppen" : "Stop Recording", Text(dialog, SOUNDRECORDER_BUTTON));
                    // An hour, two minutes and five seconds later.
                    gNow += 3725;
                    // Sent, not posted, so the tick has been handled when the time field is read
                    // on the next line. 3725 seconds are 1 x 3600 + 2 x 60 + 5, hence 01:02:05.
                    SendMessageA(dialog, WM_TIMER, SOUNDRECORDER_TIMER, 0);
                    EXPECT_EQ("01:02:05", Text(dialog, SOUNDRECORDER_TIME));
                    if (c.End == STOP_BUTTON && !c.German)
                        SaveScreenshot(dialog, "recording");
                });
        } else {
            steps.Then("idle", [&] { SaveScreenshot(dialog, "idle"); });
        }
        // Escape is posted as a key to the focused control, so it passes through the modal loop,
        // where dialog keyboard handling turns it into a cancel. A sent message would bypass that
        // loop.
        steps.Then("the end", [&] {
            if (c.End == STOP_BUTTON)
                Press(dialog, SOUNDRECORDER_BUTTON);
            else if (c.End == CLOSE_BOX)
                PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            else if (c.End == CANCEL)
                Press(dialog, IDCANCEL);
            else
                PostMessageA(GetFocus() ? GetFocus() : dialog, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        // Must come before DoModal, which blocks until the dialog ends; the steps run from inside
        // it.
        steps.Start();
        int result = recorder.DoModal();
        EXPECT_TRUE(steps.Finished());
        EXPECT_FALSE(steps.TimedOut());
        EXPECT_EQ(c.Result, result);
        EXPECT_TRUE(gBoxes.empty());
        if (!c.Record) {
            EXPECT_EQ(0, Card.InBuffersFilled() - filledBefore) << "nothing recorded before the start";
            EXPECT_EQ(idleText, Text(dialog, SOUNDRECORDER_BUTTON));
            continue;
        }
        // Every buffer the card filled reached the recording before the
        // dialog ended: N buffers give N x 256 samples, the microphone's own.
        int buffers = Card.InBuffersFilled() - filledBefore;
        // The card's recording holds the samples of the earlier cases too; these are cut off the
        // front, leaving this case's own.
        std::vector<short> heard = Card.Recorded();
        heard.erase(heard.begin(), heard.begin() + (long)recordedBefore);
        ASSERT_EQ((size_t)buffers * 256, heard.size());
        // A cancelled recording is checked only for its sample count, as it gives no result to
        // compare.
        if (c.Result == 1) {
            ASSERT_NE(nullptr, recorder.pRecordedWav);
            EXPECT_TRUE(recorder.pRecordedWav->GetKind().Equals("WAV16"));
            // Data is counted in bytes and a sample has two: four buffers are 4 x 256 x 2 = 2048
            // bytes.
            ASSERT_EQ(buffers * 256 * 2, recorder.pRecordedWav->Data.StrLen);
            const short *got = (const short *)recorder.pRecordedWav->Data.Buffer;
            for (size_t i = 0; i < heard.size(); i++)
                ASSERT_EQ(heard[i], got[i]) << "sample " << i;
            // The steps waited for at least four buffers, so the first 1024 samples exist in both
            // arrays. This comparison ties the result to the microphone signal itself, not just to
            // the card's own record of it.
            for (size_t i = 0; i < 256 * 4; i++)
                ASSERT_EQ(Voice[i], got[i]) << "the microphone's sample " << i;
        }
    }
}

// Wave input that cannot be opened: the error box, and the dialog ends with 0.
TEST_F(SoundRecorder, AnInputThatFailsShowsTheBoxAndGivesNothing) {
    Card.FailInOpen(true);
    SOUNDRECORDER recorder(nullptr);
    HWND dialog = recorder.hWnd;
    ASSERT_NE((HWND)NULL, dialog);
    // Ends with 5 here, so that an end forced by the driver cannot pass for the 0 expected from
    // the failed start.
    STEPDRIVER steps([&recorder] { recorder.EndDialog(5); });
    steps.Until("the dialog shows", [dialog] { return IsWindowVisible(dialog) != FALSE; })
        .Then("start", [dialog] { Press(dialog, SOUNDRECORDER_BUTTON); });
    steps.Start();
    int result = recorder.DoModal();
    EXPECT_FALSE(steps.TimedOut());
    EXPECT_EQ(0, result);
    // An assertion, not an expectation, because the lines below index the first box.
    ASSERT_EQ(1u, gBoxes.size());
    EXPECT_EQ("The sound input cannot be opened for recording.", gBoxes[0].Text);
    EXPECT_EQ("Ondel", gBoxes[0].Title);
    EXPECT_EQ(0, recorder.Recording);
    EXPECT_EQ(0, Card.InBuffersFilled());
}

}  // namespace
