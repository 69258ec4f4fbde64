// The send-fax and poll-fax dialogs.
#include "app/window/faxdialogs_win32.h"

#include <string>
#include <vector>

#include "app/core/appcore.h"
#include "app/core/callers.h"
#include "app/services/faxsend.h"
#include "app/window/adrdialog_win32.h"
#include "app/window/imageviewer.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/media/images.h"

namespace {

const char *Z(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

// The destination as a combo box: the edit holds the value, the list the
// history (entries separated by a line feed; empty ones left out).
class FAXDESTINATIONITEM : public DATADIALOGITEM {
public:
    // Both pointers are borrowed and must outlive the item. The history is only read here; a null
    // one gives an empty list.
    FAXDESTINATIONITEM(int id, STRING *variable, STRING *history)
        : DATADIALOGITEM(id, variable), pHistory(history), hCombo(NULL) {}
    // Must run before FromControl, which gets no window and uses the hCombo stored here. The edit
    // text is set last, because CB_RESETCONTENT clears it together with the list.
    void ToControl(HWND dialog) override {
        hCombo = ::GetDlgItem(dialog, Id);
        if (!hCombo)
            return;
        ::SendMessageA(hCombo, CB_RESETCONTENT, 0, 0);
        ::SendMessageA(hCombo, CB_LIMITTEXT, FAXDIALOG_DESTINATION, 0);
        std::string history = pHistory && pHistory->Buffer ? pHistory->Buffer : "";
        size_t at = 0;
        // The bound includes the size itself, so that a history ending in a line feed leaves one
        // empty last entry, which is skipped. "12\n\n34" gives "12", an empty entry that is left
        // out, and "34", after which the missing line feed ends the loop.
        while (at <= history.size()) {
            size_t end = history.find('\n', at);
            std::string entry = history.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!entry.empty())
                ::SendMessageA(hCombo, CB_ADDSTRING, 0, (LPARAM)entry.c_str());
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        ::SetWindowTextA(hCombo, pVariable && pVariable->Buffer ? pVariable->Buffer : "");
    }
    void FromControl() override {
        if (!hCombo || !pVariable)
            return;
        int length = ::GetWindowTextLengthA(hCombo);
        // Longer than the text and filled with zeros, so the STRING made from it finds its closing
        // null even if nothing is copied.
        std::vector<char> text((size_t)length + 2, 0);
        ::GetWindowTextA(hCombo, text.data(), length + 1);
        *pVariable = STRING(text.data());
    }

private:
    STRING *pHistory;
    HWND hCombo;
};

// The key is there before any item points at it (the settings' copy holds
// every key already; a copy without one gets it).
STRING *BindKey(HASH &config, const char *key) {
    if (!config.Exists(key)) {
        // New keys are allowed just for this one insertion; the former setting is put back
        // afterwards.
        int before = config.AllowNewKeys(1);
        config[key] = STRING("");
        config.AllowNewKeys(before);
    }
    return &config[key];
}

const FAXSENDDIALOGS kDialogs = {&FAXSENDDIALOG::RunSendEntry, &FAXSENDDIALOG::RunPollEntry};

}  // namespace

FAXSENDDIALOG::FAXSENDDIALOG(WINDOW *parent, HASH &config, HASHLIST &targets, CALLERS &callers, const char *file,
                             int poll)
    : DATADIALOGBOX(poll ? FAXDIALOG_POLL_TEMPLATE : FAXDIALOG_SEND_TEMPLATE, parent), Config(config),
      Callers(callers), File(file ? file : ""), Poll(poll), Parent(parent) {
    // Runs before any item is bound, so the origin it presets is what list 501 starts from.
    FAXSEND::PresetOrigin(config, targets);
    const char *keys[] = {"FaxSendHeadline",    "FaxSendStationId",          "FaxSendAttempts",
                          "FaxSendPauseBetween", "FaxSendOriginMsn",          "FaxSendDestination",
                          "FaxSendDestinationHistory", "FaxPollDestination"};
    // All keys are made before the first address is taken. The BindKey calls below then find every
    // key present and add none, so no insertion can disturb a pointer an item already holds.
    for (const char *key : keys)
        BindKey(config, key);
    if (!poll) {
        AddItem(new DATADIALOGENTRY(201, BindKey(config, "FaxSendHeadline"), FAXDIALOG_HEADLINE));
        AddItem(new DATADIALOGENTRY(202, BindKey(config, "FaxSendStationId"), FAXDIALOG_STATIONID));
    }
    AddItem(new DATADIALOGENTRY(203, BindKey(config, "FaxSendAttempts"), FAXDIALOG_NUMBER));
    AddItem(new DATADIALOGENTRY(204, BindKey(config, "FaxSendPauseBetween"), FAXDIALOG_NUMBER));
    AddItem(new DATADIALOGHASHLIST(501, BindKey(config, "FaxSendOriginMsn"), &targets, "Number", "Number"));
    // Sending offers a combo box with the history, polling a plain field. Both use id 205, so
    // OnShown and PickNumbers work for either template.
    if (!poll)
        AddItem(new FAXDESTINATIONITEM(205, BindKey(config, "FaxSendDestination"),
                                       BindKey(config, "FaxSendDestinationHistory")));
    else
        AddItem(new DATADIALOGENTRY(205, BindKey(config, "FaxPollDestination"), FAXDIALOG_POLLNUMBER));
    AddItem(new DATADIALOGPUSH(101, NULL, &FAXSENDDIALOG::PickNumbers, (intptr_t)this, 205));
    if (!poll)
        AddItem(new DATADIALOGPUSH(102, NULL, &FAXSENDDIALOG::ShowFax, (intptr_t)this, 0));
}

FAXSENDDIALOG::~FAXSENDDIALOG() {}

int FAXSENDDIALOG::Run() { return DoModal() == IDOK; }

int FAXSENDDIALOG::OnShown() {
    // The destination takes the focus (and its text is selected, as the
    // dialog manager does for a field it moves to).
    HWND field = ::GetDlgItem(hWnd, 205);
    // Posted rather than sent, so the focus moves only after the current handling of the window
    // has finished.
    if (field)
        ::PostMessageA(hWnd, WM_NEXTDLGCTL, (WPARAM)field, TRUE);
    return DATADIALOGBOX::OnShown();
}

int FAXSENDDIALOG::OnModalEnd(int code) {
    // The base class handles the end first, and UpdateHistory then works on the Config it leaves.
    // A poll or a Cancel adds nothing to the history.
    int rc = DATADIALOGBOX::OnModalEnd(code);
    if (code == IDOK && !Poll)
        FAXSEND::UpdateHistory(Config);
    return rc;
}

void FAXSENDDIALOG::PickNumbers(intptr_t self, int targetid, HWND__ *dialog, STRING *) {
    FAXSENDDIALOG *d = (FAXSENDDIALOG *)self;
    ADRDIALOG picker(ADRDIALOG_TEMPLATE, d, d->Poll ? 0 : 1, d->Callers);
    if (!picker.DoModal())
        return;
    STRINGARRAY numbers;
    // The lock is held for the whole loop, since the entries are used through pointers into the
    // callers list. Joining and the window calls come after the unlock.
    d->Callers.Lock();
    for (int n = 0;; n++) {
        int at = picker.GetSelected(n);
        if (at < 0)
            break;
        HASH *entry = d->Callers.GetItem(at);
        int k = entry ? entry->Find("Number") : -1;
        // A selected caller without a number still adds an empty string; the value is read only
        // when the key was found.
        numbers.AddItem(k >= 0 && entry->GetValueAt(k)->Buffer ? *entry->GetValueAt(k) : STRING(""));
    }
    d->Callers.Unlock();
    // Without a selected caller the field keeps its text.
    if (numbers.GetItemCount() == 0)
        return;
    STRING text = FAXSEND::JoinNumbers(numbers);
    HWND field = ::GetDlgItem(dialog, targetid);
    if (!field)
        return;
    // Into the field, with the caret behind the last number.
    ::SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)field, TRUE);
    ::SetWindowTextA(field, Z(text));
    int end = ::GetWindowTextLengthA(field);
    char cls[16] = "";
    ::GetClassNameA(field, cls, sizeof(cls));
    // A combo box takes start and end packed into one parameter, an edit takes them as two. With
    // both set to the text length, nothing is selected and the caret stands at the end.
    if (lstrcmpiA(cls, "ComboBox") == 0)
        ::SendMessageA(field, CB_SETEDITSEL, 0, MAKELPARAM(end, end));
    else
        ::SendMessageA(field, EM_SETSEL, (WPARAM)end, (LPARAM)end);
}

void FAXSENDDIALOG::ShowFax(intptr_t self, int, HWND__ *, STRING *) {
    FAXSENDDIALOG *d = (FAXSENDDIALOG *)self;
    STRING name = d->File;
    // A name beginning with "." lies in the work folder.
    if (name.StrLen > 0 && name.Buffer[0] == '.')
        name = gFilesDir + name.Mid(1);
    FILENAME file;
    file = name;
    BASEIMAGE *image = CreateImage("IMAGE SFF:");
    // Only a file with at least one page that decodes is shown: the viewer
    // has nothing to show of anything else.
    BASEIMAGE *base = image && image->Load(file) ? image->ToBase() : NULL;
    int pages = base ? base->GetPageCount() : 0;
    // The base image served only to count the pages; image itself is kept for the viewer.
    delete base;
    if (pages <= 0) {
        LogitPrint("FAXSENDDIALOG::ShowFax %s cannot be read as a fax\n", file.Text());
        // The viewer takes the image over only on success, so it has to be deleted on this way
        // out.
        delete image;
        return;
    }
    // The viewer owns itself and the image; it outlives this dialog.
    new IMAGEVIEWER(image, file.GetFileName().Text(), d->Parent, -1);
}

int FAXSENDDIALOG::RunSendEntry(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers, const char *file) {
    // The cast gives a null parent when app is not also a WINDOW.
    FAXSENDDIALOG dialog(dynamic_cast<WINDOW *>(app), config, targets, callers, file, 0);
    return dialog.Run();
}

int FAXSENDDIALOG::RunPollEntry(APPCORE *app, HASH &config, HASHLIST &targets, CALLERS &callers) {
    // No file is passed, as a poll dialog has no push for showing one.
    FAXSENDDIALOG dialog(dynamic_cast<WINDOW *>(app), config, targets, callers, NULL, 1);
    return dialog.Run();
}

// Hands over the address of kDialogs, which lives as long as the program, so the pointer may be
// kept. It has to run before FAXSEND can open either dialog through it.
void FAXSENDDIALOG::Register() { FAXSEND::SetDialogs(&kDialogs); }
