// TASKBARICON against the shell's notification area of Wine's desktop (its
// explorer keeps the icons): every request is recorded on its way to
// Shell_NotifyIconA, and the test asks the shell itself whether the icon is
// there (a change of an icon it does not have fails).
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "frameworkres.h"
#include "guitest.h"
#include "iconcounter.h"
#include "logcapture.h"
#include "merrow/window/controlicons_win32.h"
#include "merrow/window/taskbaricon.h"
#include "merrow/window/window.h"

namespace {

// Checks what TASKBARICON asks of the shell and what the shell then holds. SHELLRECORDER takes the
// place of the notify function while it lives, copies each call into a REQUEST and passes it on or
// makes it fail. It has to be created before the TASKBARICON, whose constructor already adds the
// icon, and to outlive it, so that the delete is caught too. ShellHas and ShellLoses call the
// shell directly and leave no REQUEST. Images are compared by their bits, since two loads of one
// resource give different handles; the copy loaded here for comparison is destroyed here.
std::vector<BYTE> ResourceIconBits(int id) {
    HICON icon = CONTROLICONS::DefaultLoad(id, 16, 16);
    std::vector<BYTE> bits = IconBits(icon);
    if (icon)
        DestroyIcon(icon);
    return bits;
}

// Holds copies instead of pointers, because the structure belongs to the caller and its icon may
// be destroyed as soon as the call returns.
struct REQUEST {
    DWORD Message;
    DWORD Size;
    UINT Flags;
    UINT Id;
    HWND Owner;
    UINT Callback;
    std::string Tip;
    std::vector<BYTE> Icon;
    std::string InfoTitle, Info;
    UINT Timeout;
    DWORD InfoFlags;
    // What TASKBARICON was told, whether the shell answered or the recorder made the request fail.
    BOOL Result;
};

const char *Name(DWORD message) {
    switch (message) {
    case NIM_ADD: return "ADD";
    case NIM_MODIFY: return "MODIFY";
    case NIM_DELETE: return "DELETE";
    default: return "?";
    }
}

// Records every request and hands it to the shell, or fails the chosen ones
// without asking it.
class SHELLRECORDER {
public:
    SHELLRECORDER() {
        // The notify function is a plain function pointer without room for an object, so the
        // recorder is found through this static. Only one recorder can be active at a time.
        Current = this;
        Old = TASKBARICON::SetNotifyFunction(&Notify);
    }
    ~SHELLRECORDER() {
        // Puts the former function back before Current is cleared, so no request can arrive at
        // Notify without a recorder.
        TASKBARICON::SetNotifyFunction(Old);
        Current = NULL;
    }

    std::vector<REQUEST> Requests;
    int FailAdds = 0;         // this many adds fail (-1: all)
    bool FailModifies = false;

    // "ADD ok", "MODIFY failed", ... in order.
    std::vector<std::string> Sequence() const {
        std::vector<std::string> out;
        for (const REQUEST &r : Requests)
            out.push_back(std::string(Name(r.Message)) + (r.Result ? " ok" : " failed"));
        return out;
    }

private:
    static BOOL Notify(DWORD message, NOTIFYICONDATAA *data) {
        SHELLRECORDER *self = Current;
        REQUEST r;
        r.Message = message;
        r.Size = data->cbSize;
        r.Flags = data->uFlags;
        r.Id = data->uID;
        r.Owner = data->hWnd;
        r.Callback = data->uCallbackMessage;
        // A field counts only if its flag is set. Without the flag it is recorded as empty or 0,
        // so leftovers in the structure cannot pass for values that were sent.
        r.Tip = (data->uFlags & NIF_TIP) ? data->szTip : "";
        // The bits are read during the call, while the icon handle is still alive.
        r.Icon = (data->uFlags & NIF_ICON) ? IconBits(data->hIcon) : std::vector<BYTE>();
        r.InfoTitle = (data->uFlags & NIF_INFO) ? std::string(data->szInfoTitle) : "";
        r.Info = (data->uFlags & NIF_INFO) ? std::string(data->szInfo) : "";
        r.Timeout = (data->uFlags & NIF_INFO) ? data->uTimeout : 0;
        r.InfoFlags = (data->uFlags & NIF_INFO) ? data->dwInfoFlags : 0;
        // Deletes are not made to fail here; they go to the shell in every case.
        bool fail = (message == NIM_ADD && self->FailAdds != 0) || (message == NIM_MODIFY && self->FailModifies);
        // Counts down only from a positive number, so -1 stays and fails all adds. With 1, the
        // first add fails and leaves 0, and the second reaches the shell.
        if (message == NIM_ADD && self->FailAdds > 0)
            self->FailAdds--;
        r.Result = fail ? FALSE : TASKBARICON::DefaultNotify(message, data);
        self->Requests.push_back(r);
        return r.Result;
    }
    static SHELLRECORDER *Current;
    TASKBARICON::NOTIFYFN Old;
};

SHELLRECORDER *SHELLRECORDER::Current = NULL;

class TrayIcons : public GUITEST {
protected:
    void SetUp() override {
        GUITEST::SetUp();
        // Without a notification area the requests would fail for a reason that has nothing to do
        // with TASKBARICON, so the test stops here.
        ASSERT_NE((HWND)NULL, FindWindowA("Shell_TrayWnd", NULL)) << "no notification area on this desktop";
        Owner.reset(new WINDOW(WS_OVERLAPPEDWINDOW, "tray owner", 0, 0, 200, 100, NULL, 0, 0, "OndelTestTrayOwner",
                               NULL));
        ASSERT_TRUE(Owner->IsValid());
    }
    void TearDown() override {
        // The window goes before the base class cleans up, the reverse of the order in SetUp.
        Owner.reset();
        GUITEST::TearDown();
    }

    // Asks the shell, past the object, whether it has the icon: a change of
    // an icon it does not have fails.
    bool ShellHas(UINT id) {
        // Sets the callback message to the value the icon already has, so asking changes nothing.
        // The shell finds an icon by its owner window and id, and both must match.
        NOTIFYICONDATAA nof = {};
        nof.cbSize = NOTIFYICONDATAA_V2_SIZE;
        nof.hWnd = Owner->hWnd;
        nof.uID = id;
        nof.uFlags = NIF_MESSAGE;
        nof.uCallbackMessage = WMU_TRAYICON;
        return Shell_NotifyIconA(NIM_MODIFY, &nof) != FALSE;
    }
    // The shell loses the icon behind the object's back.
    void ShellLoses(UINT id) {
        NOTIFYICONDATAA nof = {};
        nof.cbSize = NOTIFYICONDATAA_V2_SIZE;
        nof.hWnd = Owner->hWnd;
        nof.uID = id;
        ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &nof));
    }

    std::unique_ptr<WINDOW> Owner;
};

} // namespace

TEST_F(TrayIcons, AddedWithTheCallbackIconAndPreparedTooltip) {
    ICONCOUNTER icons;
    SHELLRECORDER shell;
    {
        TASKBARICON tray(Owner->hWnd, IDI_FRAMEWORK_CHECKED, "Calls & faxes");
        EXPECT_EQ(1, tray.UpAndRunning);
        EXPECT_EQ(IDI_FRAMEWORK_CHECKED, tray.ResourceId);
        // Each "&" is tripled when the tooltip is prepared, and the prepared text is what the
        // object stores.
        EXPECT_STREQ("Calls &&& faxes", tray.Tooltip.Buffer);
        ASSERT_EQ(1u, shell.Requests.size());
        // Valid only until the next request, since the vector may move its elements when it grows.
        const REQUEST &add = shell.Requests[0];
        EXPECT_EQ((DWORD)NIM_ADD, add.Message);
        EXPECT_EQ((DWORD)sizeof(NOTIFYICONDATAA), add.Size);
        EXPECT_EQ((UINT)(NIF_MESSAGE | NIF_ICON | NIF_TIP), add.Flags);
        EXPECT_EQ((UINT)WMU_TRAYICON, add.Callback);
        EXPECT_EQ(Owner->hWnd, add.Owner);
        // The first resource id also serves as the icon's id in the shell. It stays the same when
        // SetIcon shows another image, so later checks still ask for IDI_FRAMEWORK_CHECKED.
        EXPECT_EQ((UINT)IDI_FRAMEWORK_CHECKED, add.Id);
        EXPECT_EQ("Calls &&& faxes", add.Tip);
        EXPECT_EQ(ResourceIconBits(IDI_FRAMEWORK_CHECKED), add.Icon);
        EXPECT_TRUE(ShellHas(IDI_FRAMEWORK_CHECKED));
        // The shell keeps its own copy: the loaded icon is gone.
        EXPECT_TRUE(icons.Live.empty());

        EXPECT_EQ(1, tray.SetIcon(IDI_FRAMEWORK_UNCHECKED));
        // 80 characters go in and 63 arrive.
        EXPECT_EQ(1, tray.SetTooltip(std::string(80, 'x').c_str()));
        ASSERT_EQ(3u, shell.Requests.size());
        EXPECT_EQ((DWORD)NIM_MODIFY, shell.Requests[1].Message);
        EXPECT_EQ((DWORD)NOTIFYICONDATAA_V2_SIZE, shell.Requests[1].Size);
        EXPECT_EQ((UINT)NIF_ICON, shell.Requests[1].Flags);
        EXPECT_EQ(ResourceIconBits(IDI_FRAMEWORK_UNCHECKED), shell.Requests[1].Icon);
        EXPECT_EQ((UINT)NIF_TIP, shell.Requests[2].Flags);
        EXPECT_EQ(std::string(63, 'x'), shell.Requests[2].Tip);
        EXPECT_TRUE(icons.Live.empty());
        // One load by the constructor and one by SetIcon: setting a tooltip loads nothing, and the
        // icons loaded for comparison are not counted.
        EXPECT_EQ(2, icons.Loads);
    }
    // The destructor deletes it.
    EXPECT_EQ((DWORD)NIM_DELETE, shell.Requests.back().Message);
    EXPECT_TRUE(shell.Requests.back().Result);
    EXPECT_FALSE(ShellHas(IDI_FRAMEWORK_CHECKED));
}

TEST_F(TrayIcons, LostIconComesBackWithTheCurrentIcon) {
    SHELLRECORDER shell;
    TASKBARICON tray(Owner->hWnd, IDI_FRAMEWORK_CHECKED, "Ondel");
    ASSERT_EQ(1, tray.UpAndRunning);
    EXPECT_EQ(1, tray.SetIcon(IDI_FRAMEWORK_UNCHECKED));
    // Removed under the id from the constructor, although the icon shows the other image by now.
    ShellLoses(IDI_FRAMEWORK_CHECKED);
    EXPECT_FALSE(ShellHas(IDI_FRAMEWORK_CHECKED));

    // The change fails once; the icon is added again with the icon it showed
    // last and the new tooltip.
    shell.Requests.clear();
    // Returns 0 because the change itself failed, even though the icon is back afterwards with the
    // new tooltip.
    EXPECT_EQ(0, tray.SetTooltip("Line 1 busy"));
    // The delete fails because the shell has nothing left to delete; that does not stop the add.
    EXPECT_EQ(std::vector<std::string>({"MODIFY failed", "DELETE failed", "ADD ok", "MODIFY ok"}), shell.Sequence());
    const REQUEST &add = shell.Requests[2];
    EXPECT_EQ(ResourceIconBits(IDI_FRAMEWORK_UNCHECKED), add.Icon);
    EXPECT_NE(ResourceIconBits(IDI_FRAMEWORK_CHECKED), add.Icon);
    EXPECT_EQ("Line 1 busy", add.Tip);
    EXPECT_EQ(1, tray.UpAndRunning);
    EXPECT_TRUE(ShellHas(IDI_FRAMEWORK_CHECKED));

    shell.Requests.clear();
    EXPECT_EQ(1, tray.SetTooltip("Line 1 free"));
    EXPECT_EQ(std::vector<std::string>({"MODIFY ok"}), shell.Sequence());

    // A lost icon is also found by an icon change.
    ShellLoses(IDI_FRAMEWORK_CHECKED);
    shell.Requests.clear();
    EXPECT_EQ(0, tray.SetIcon(IDI_FRAMEWORK_CHECKED));
    EXPECT_EQ(std::vector<std::string>({"MODIFY failed", "DELETE failed", "ADD ok", "MODIFY ok"}), shell.Sequence());
    EXPECT_EQ(ResourceIconBits(IDI_FRAMEWORK_CHECKED), shell.Requests[2].Icon);
    // The last request of a re-creation sets the stored tooltip again, also when an icon change
    // started it.
    EXPECT_EQ("Line 1 free", shell.Requests[3].Tip);
    EXPECT_TRUE(ShellHas(IDI_FRAMEWORK_CHECKED));
}

TEST_F(TrayIcons, OneRecreationPerFailedChange) {
    SHELLRECORDER shell;
    TASKBARICON tray(Owner->hWnd, IDI_FRAMEWORK_CHECKED, "Ondel");
    // A shell that takes no change at all: the failure inside the
    // re-creation starts no further one.
    shell.FailModifies = true;
    // Drops the add made by the constructor, so the sequence starts with the change under test.
    shell.Requests.clear();
    EXPECT_EQ(0, tray.SetTooltip("R&D"));
    // Here the icon is still in place, so the delete succeeds. The last change fails as well, and
    // the list ends there instead of starting over with another delete.
    EXPECT_EQ(std::vector<std::string>({"MODIFY failed", "DELETE ok", "ADD ok", "MODIFY failed"}), shell.Sequence());
    shell.Requests.clear();
    EXPECT_EQ(0, tray.SetIcon(IDI_FRAMEWORK_UNCHECKED));
    EXPECT_EQ(std::vector<std::string>({"MODIFY failed", "DELETE ok", "ADD ok", "MODIFY failed"}), shell.Sequence());
    // Back to 0 after a failed re-creation; if it stayed set, a later failure could not start a
    // new one.
    EXPECT_EQ(0, tray.Readding);

    // Re-creation keeps the tooltip as it was prepared: not "&&&&&&&&&".
    shell.FailModifies = false;
    shell.Requests.clear();
    // With force the icon is deleted at once, without first trying a change to see whether it is
    // there.
    EXPECT_EQ(1, tray.Recreate(1));
    EXPECT_EQ(std::vector<std::string>({"DELETE ok", "ADD ok", "MODIFY ok"}), shell.Sequence());
    EXPECT_EQ("R&&&D", shell.Requests[1].Tip);
    EXPECT_EQ("R&&&D", shell.Requests[2].Tip);
    EXPECT_STREQ("R&&&D", tray.Tooltip.Buffer);
    // Without force and with the icon in place it only sets the tooltip.
    shell.Requests.clear();
    EXPECT_EQ(1, tray.Recreate(0));
    // The first change succeeds and so shows that the icon is there; no delete and no add follow.
    EXPECT_EQ(std::vector<std::string>({"MODIFY ok", "MODIFY ok"}), shell.Sequence());
    // Without force, after the shell lost it (a restarted shell).
    ShellLoses(IDI_FRAMEWORK_CHECKED);
    shell.Requests.clear();
    // Returns 1 after adding the icon again, unlike the setters, which report the failed change
    // with 0.
    EXPECT_EQ(1, tray.Recreate(0));
    EXPECT_EQ(std::vector<std::string>({"MODIFY failed", "DELETE failed", "ADD ok", "MODIFY ok"}), shell.Sequence());
    EXPECT_TRUE(ShellHas(IDI_FRAMEWORK_CHECKED));
}

TEST_F(TrayIcons, AddTriesExactlyTwice) {
    struct CASE {
        int failadds;
        int up;
    } cases[] = {{1, 1}, {-1, 0}};
    for (const CASE &c : cases) {
        // A new recorder for each case, so the sequence holds the requests of one object only.
        SHELLRECORDER shell;
        shell.FailAdds = c.failadds;
        TASKBARICON tray(Owner->hWnd, IDI_FRAMEWORK_CHECKED, "Ondel");
        EXPECT_EQ(c.up, tray.UpAndRunning) << c.failadds;
        EXPECT_EQ(c.up ? std::vector<std::string>({"ADD failed", "ADD ok"})
                       : std::vector<std::string>({"ADD failed", "ADD failed"}),
                  shell.Sequence());
        // Asked while the icon object still exists, as its destructor would delete the icon.
        EXPECT_EQ(c.up == 1, ShellHas(IDI_FRAMEWORK_CHECKED));
    }
    // The shell itself refuses a second icon of the same owner and id.
    SHELLRECORDER shell;
    TASKBARICON first(Owner->hWnd, IDI_FRAMEWORK_CHECKED, "first");
    TASKBARICON second(Owner->hWnd, IDI_FRAMEWORK_CHECKED, "second");
    EXPECT_EQ(1, first.UpAndRunning);
    EXPECT_EQ(0, second.UpAndRunning);
    // One add by the first object, then both attempts of the second, which the shell turns down
    // because the icon exists.
    EXPECT_EQ(std::vector<std::string>({"ADD ok", "ADD failed", "ADD failed"}), shell.Sequence());
}

TEST_F(TrayIcons, RemoveKeepingTheSettingsThenAdd) {
    SHELLRECORDER shell;
    TASKBARICON tray(Owner->hWnd, IDI_FRAMEWORK_CHECKED, "Kept");
    tray.SetIcon(IDI_FRAMEWORK_UNCHECKED);
    EXPECT_EQ(1, tray.Remove(1));
    EXPECT_EQ(0, tray.UpAndRunning);
    EXPECT_FALSE(ShellHas(IDI_FRAMEWORK_CHECKED));
    EXPECT_EQ(Owner->hWnd, tray.Owner);
    shell.Requests.clear();
    // Takes no arguments: owner, tooltip and image come from what Remove(1) kept. The image is the
    // one set last, while the id is still that of the first icon.
    EXPECT_EQ(1, tray.Add());
    ASSERT_EQ(1u, shell.Requests.size());
    EXPECT_EQ("Kept", shell.Requests[0].Tip);
    EXPECT_EQ(ResourceIconBits(IDI_FRAMEWORK_UNCHECKED), shell.Requests[0].Icon);
    EXPECT_TRUE(ShellHas(IDI_FRAMEWORK_CHECKED));

    // Without keep everything is forgotten.
    EXPECT_EQ(1, tray.Remove(0));
    EXPECT_FALSE(ShellHas(IDI_FRAMEWORK_CHECKED));
    EXPECT_EQ(NULL, tray.Owner);
    EXPECT_EQ(0u, tray.IconId);
    EXPECT_EQ(0, tray.ResourceId);
    EXPECT_TRUE(tray.Tooltip.IsEmpty());
}

TEST_F(TrayIcons, ResourceIdZeroAddsAnIconWithoutImage) {
    SHELLRECORDER shell;
    AssertRecorder recorder;
    TASKBARICON tray(Owner->hWnd, 0, "no image");
    // An icon without an image is a valid request: the add just leaves out NIF_ICON, and nothing
    // is reported. The id in the shell is then 0 as well.
    EXPECT_EQ(1, tray.UpAndRunning);
    EXPECT_EQ(0u, recorder.Count());
    ASSERT_EQ(1u, shell.Requests.size());
    EXPECT_EQ((UINT)(NIF_MESSAGE | NIF_TIP), shell.Requests[0].Flags);
    EXPECT_TRUE(ShellHas(0));
    // An icon that no module has is reported.
    tray.SetIcon(12345);
    // Means at least one report; the exact number is left open.
    EXPECT_LE(1u, recorder.CountOf("nof.hIcon"));
    EXPECT_EQ("idicon=12345", recorder.Reports()[0].Info);
}

TEST_F(TrayIcons, BalloonTextsTimeOutAndARefusingShell) {
    SHELLRECORDER shell;
    TASKBARICON tray(Owner->hWnd, IDI_FRAMEWORK_CHECKED, "Ondel");
    // Each is one character longer than what fits: the fields hold 64 and 256 bytes with the final
    // zero, so 63 and 255 characters arrive.
    const std::string title64(64, 'T'), text256(256, 'x');
    struct ROW {
        int Kind;
        std::string Title, Text;
        int Timeout;
        std::string WantTitle, WantText;
        UINT WantTimeout;
    } rows[] = {
        {NIIF_INFO, "New call", "0301234 called at 10:15", -1, "New call", "0301234 called at 10:15", 10},
        {NIIF_WARNING, title64, text256, 30000, title64.substr(0, 63), text256.substr(0, 255), 30000},
        {NIIF_NONE, "", "", 0, "", "", 0},
    };
    for (const ROW &row : rows) {
        shell.Requests.clear();
        LOGCAPTURE log("balloon.log");
        // A timeout of -1 stands for the default and arrives as 10, while 0 and 30000 are passed
        // on unchanged. Empty texts are sent too, with NIF_INFO set.
        EXPECT_EQ(1, tray.SetBalloon(row.Kind, row.Title.c_str(), row.Text.c_str(), row.Timeout)) << row.Text;
        ASSERT_EQ(1u, shell.Requests.size());
        const REQUEST &r = shell.Requests[0];
        EXPECT_EQ((DWORD)NIM_MODIFY, r.Message);
        EXPECT_EQ((UINT)NIF_INFO, r.Flags);
        EXPECT_EQ(Owner->hWnd, r.Owner);
        EXPECT_EQ((UINT)IDI_FRAMEWORK_CHECKED, r.Id);
        EXPECT_EQ(row.WantTitle, r.InfoTitle);
        EXPECT_EQ(row.WantText, r.Info);
        EXPECT_EQ(row.WantTimeout, r.Timeout);
        EXPECT_EQ((DWORD)row.Kind, r.InfoFlags);
        EXPECT_NE(std::string::npos, log.Text().find("TASKBARICON::SetBalloon about to Shell_NotifyIcon(NIM_MODIFY, &nof)"));
        EXPECT_NE(std::string::npos, log.Text().find("TASKBARICON::SetBalloon returned ok= 1"));
    }

    // The shell refuses: the icon is added again, with its tooltip.
    shell.FailModifies = true;
    shell.Requests.clear();
    // A refused balloon takes the same way as a refused tooltip or icon: one re-creation, and 0 as
    // the result.
    EXPECT_EQ(0, tray.SetBalloon(NIIF_INFO, "t", "x", -1));
    EXPECT_EQ(std::vector<std::string>({"MODIFY failed", "DELETE ok", "ADD ok", "MODIFY failed"}), shell.Sequence());
    EXPECT_EQ("Ondel", shell.Requests[2].Tip);
    EXPECT_EQ(0, tray.Readding);
    shell.FailModifies = false;
    EXPECT_TRUE(ShellHas(IDI_FRAMEWORK_CHECKED)) << "the icon is back in the shell";
}
