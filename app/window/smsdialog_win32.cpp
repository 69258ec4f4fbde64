// The SMS send dialog.
#include "app/window/smsdialog_win32.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/core/appcore.h"
#include "app/core/callers.h"
#include "app/services/sms.h"
#include "app/window/adrdialog_win32.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/devices/isdnio.h"
#include "merrow/window/wincontrols.h"

// One status line on its way from the send thread to the dialog.
struct SMSSTATUSLINE {
    STRING Line;
    STRING Text;
};

namespace {

const char *Z(const STRING &s) { return s.Buffer ? s.Buffer : ""; }

std::string Trimmed(const std::string &s) {
    size_t from = s.find_first_not_of(" \t\r");
    if (from == std::string::npos)
        return "";
    size_t to = s.find_last_not_of(" \t\r");
    return s.substr(from, to - from + 1);
}

bool SameIgnoringCase(const std::string &a, const std::string &b) {
    return StringICompare(a.c_str(), b.c_str(), 1) == 0;
}

std::string Field(const STRING &texts, int n) { return Z(texts.Token(n, "|", STRINGTOKEN_EMPTYTEXT)); }

std::string WindowText(HWND hwnd) {
    int length = hwnd ? ::GetWindowTextLengthA(hwnd) : 0;
    std::vector<char> text((size_t)length + 2, 0);
    if (hwnd)
        ::GetWindowTextA(hwnd, text.data(), length + 1);
    return text.data();
}

// The dialog that reports, the lines posted to it and not yet shown, and the
// lock over both. One SMS dialog at a time reports; lines of any other are
// dropped, and so are lines still on their way when the dialog closes (their
// copies are freed here, the messages then find nothing).
std::mutex gStatusLock;
SMSCONTROL *gpStatusDialog = NULL;
HWND gStatusWindow = NULL;
std::set<SMSSTATUSLINE *> gPendingLines;
std::atomic<SMSCONTROL::STATUSHOOK> gStatusHook(nullptr);

// The key is there before an item points at it.
STRING *BindKey(HASH &config, const char *key) {
    if (!config.Exists(key)) {
        int before = config.AllowNewKeys(1);
        config[key] = STRING("");
        config.AllowNewKeys(before);
    }
    return &config[key];
}

// The destination: a drop-down combo box whose list is the history (lines,
// empty ones left out) and whose edit holds the destination, digits only.
// Read-only for a destination passed in: its list is then left empty, so
// nothing can be chosen in its place either.
class SMSDESTINATIONITEM : public DATADIALOGITEM {
public:
    SMSDESTINATIONITEM(int id, STRING *variable, STRING *history, int readonly)
        : DATADIALOGITEM(id, variable), pHistory(history), ReadOnly(readonly), hCombo(NULL) {}
    void ToControl(HWND dialog) override {
        hCombo = ::GetDlgItem(dialog, Id);
        if (!hCombo)
            return;
        ::SendMessageA(hCombo, CB_RESETCONTENT, 0, 0);
        ::SendMessageA(hCombo, CB_LIMITTEXT, SMSCONTROL_DESTINATION, 0);
        if (!ReadOnly) {
            std::string history = pHistory ? Z(*pHistory) : "";
            size_t at = 0;
            while (at <= history.size()) {
                size_t end = history.find('\n', at);
                std::string entry = history.substr(at, end == std::string::npos ? std::string::npos : end - at);
                if (!Trimmed(entry).empty())
                    ::SendMessageA(hCombo, CB_ADDSTRING, 0, (LPARAM)entry.c_str());
                if (end == std::string::npos)
                    break;
                at = end + 1;
            }
        }
        HWND edit = ::FindWindowExA(hCombo, NULL, "Edit", NULL);
        if (edit) {
            ENTRYFIELD field(hCombo, ::GetDlgCtrlID(edit));
            field.SetNumeric(TRUE);
            field.SetReadOnly(ReadOnly ? TRUE : FALSE);
        }
        ::SetWindowTextA(hCombo, pVariable ? Z(*pVariable) : "");
        // Setting the text tells the dialog nothing: tell it as typing does.
        ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(Id, CBN_EDITCHANGE), (LPARAM)hCombo);
    }
    void FromControl() override {
        if (hCombo && pVariable)
            *pVariable = STRING(WindowText(hCombo).c_str());
    }

private:
    STRING *pHistory;
    int ReadOnly;
    HWND hCombo;
};

} // namespace

SMSCONTROL::SMSCONTROL(WINDOW *parent, const char *outsideline, APPCORE *app)
    : DATADIALOGBOX(SMSCONTROL_TEMPLATE, parent), pSms(NULL), pSmsDevice(NULL), pApp(app), Parent(parent),
      Sending(0), Protocol(SMS::GetServiceProtocol()), pStatusList(NULL), pConfig(NULL), pTargets(NULL),
      pCallers(NULL), Destination(""), PassedDestination(""), Started(0) {
    lstrcpynA(OutsideLine, outsideline ? outsideline : "", sizeof(OutsideLine));
}

SMSCONTROL::~SMSCONTROL() {
    // Run deleted them; a dialog that never ran has none.
    Register(0);
    delete pStatusList;
    delete pSms;
    delete pSmsDevice;
}

STRING SMSCONTROL::NewHistory(const char *history, const char *destination) {
    std::string first = Trimmed(destination ? destination : "");
    std::string out = first;
    std::string old = history ? history : "";
    int kept = 0;
    size_t at = 0;
    while (at <= old.size() && kept < SMSCONTROL_HISTORY) {
        size_t end = old.find('\n', at);
        std::string entry = Trimmed(old.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (!entry.empty() && !SameIgnoringCase(entry, first)) {
            out += "\n" + entry;
            kept++;
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return STRING(out.c_str());
}

STRING SMSCONTROL::CounterText(const char *protocol, int n, const char *texts) {
    if (n <= 0)
        return STRING("");
    STRING t(texts ? texts : "");
    STRING out(Field(t, 7).c_str());
    if (StringICompare(protocol ? protocol : "", "V23", 1) == 0) {
        out.Replace("$CHAR", Z(STRING(SMSCONTROL_TEXT - n)), FALSE);
        return out;
    }
    int left = n % 160 ? 160 - n % 160 : 0;
    out.Replace("$CHAR", Z(STRING(left)), FALSE);
    if (n > 160) {
        STRING parts(Field(t, 8).c_str());
        parts.Replace("$MSGS", Z(STRING((n - 1) / 160 + 1)), FALSE);
        out += parts;
    }
    return out;
}

int SMSCONTROL::Run(HASH &config, HASHLIST &targets, CALLERS &callers, const char *destination) {
    pConfig = &config;
    pTargets = &targets;
    pCallers = &callers;
    PassedDestination = STRING(destination ? destination : "");
    Destination = PassedDestination;

    // 1. The two keys come back after the dialog; an empty own number is
    // preset to the first one.
    STRING *origin = BindKey(config, "SmsSendOriginNumber");
    STRING *msn = BindKey(config, "SmsSendOriginMsn");
    STRING *history = BindKey(config, "SmsSendDestinationHistory");
    STRING savedorigin = *origin;
    STRING savedmsn = *msn;
    if (msn->IsEmpty() && targets.GetItemCount() > 0) {
        HASH *first = targets.GetItem(0);
        int k = first ? first->Find("Number") : -1;
        if (k >= 0 && first->GetValueAt(k)->Buffer)
            *msn = *first->GetValueAt(k);
    }

    // 2. The items.
    AddItem(new SMSDESTINATIONITEM(201, &Destination, history, PassedDestination.NotEmpty()));
    AddItem(new DATADIALOGENTRY(202, NULL, SMSCONTROL_TEXT));
    AddItem(new DATADIALOGENTRY(203, origin, SMSCONTROL_SENDER));
    AddItem(new DATADIALOGHASHLIST(501, msn, &targets, "Number", "Number"));
    AddItem(new DATADIALOGPUSH(101, NULL, &SMSCONTROL::OnSend, (intptr_t)this, 0));
    AddItem(new DATADIALOGPUSH(102, NULL, &SMSCONTROL::OnPickAddresses, (intptr_t)this, 201));
    SetChangeCallback(&SMSCONTROL::OnUpdate, this);

    // 3. Modally; the history takes a single destination after OK.
    int code = DoModal();
    LogitPrint("SMSCONTROL::Run ended with %d, destination %s\n", code, Z(Destination));
    if (code == IDOK) {
        std::string dest = Z(Destination);
        if (!Trimmed(dest).empty() && dest.find('|') == std::string::npos)
            *history = NewHistory(Z(*history), dest.c_str());
    }

    // 4. What was changed in the dialog applied to its sends only.
    *origin = savedorigin;
    *msn = savedmsn;

    // 5. Lines still on their way are dropped before the engine is deleted:
    // its thread posts and never waits for this one, and deleting the engine
    // drops the call before it waits for that thread.
    Register(0);
    delete pStatusList;
    pStatusList = NULL;
    delete pSms;
    pSms = NULL;
    delete pSmsDevice;
    pSmsDevice = NULL;
    Sending = 0;
    return Started;
}

void SMSCONTROL::ToControls() {
    // The status list replaces its control once; a new run starts it empty.
    if (!pStatusList && hWnd)
        pStatusList = new LISTBOX(hWnd, 502, 0, 502);
    if (pStatusList)
        pStatusList->Clear();
    DATADIALOGBOX::ToControls();
    ENTRYFIELD text(hWnd, 202);
    text.SetWantReturn(TRUE);
    ENTRYFIELD sender(hWnd, 203);
    sender.SetNumeric(TRUE);
    SetSendButtonText(0);
    UpdateCounter();
}

int SMSCONTROL::OnShown() {
    // The text when the destination was given, else the destination.
    HWND field = ::GetDlgItem(hWnd, PassedDestination.NotEmpty() ? 202 : 201);
    if (field)
        ::PostMessageA(hWnd, WM_NEXTDLGCTL, (WPARAM)field, TRUE);
    return DATADIALOGBOX::OnShown();
}

void SMSCONTROL::Register(int on) {
    std::lock_guard<std::mutex> guard(gStatusLock);
    if (on) {
        gpStatusDialog = this;
        gStatusWindow = hWnd;
        return;
    }
    if (gpStatusDialog != this)
        return;
    gpStatusDialog = NULL;
    gStatusWindow = NULL;
    for (SMSSTATUSLINE *line : gPendingLines)
        delete line;
    gPendingLines.clear();
}

SMSCONTROL::STATUSHOOK SMSCONTROL::SetStatusHook(STATUSHOOK hook) { return gStatusHook.exchange(hook); }

void SMSCONTROL::StatusCallback(void *user, const char *line, int jobid, const char *ident) {
    (void)jobid;
    (void)ident;
    STATUSHOOK hook = gStatusHook.load();
    if (hook)
        hook(line ? line : "");
    SMSSTATUSLINE *copy = new SMSSTATUSLINE;
    copy->Line = STRING(line ? line : "");
    copy->Text = SMS::StatusToText(line ? line : "");
    std::lock_guard<std::mutex> guard(gStatusLock);
    if (!user || user != gpStatusDialog || !gStatusWindow) {
        LogitPrint("SMSCONTROL::StatusCallback no dialog for: %s\n", line ? line : "");
        delete copy;
        return;
    }
    // Known before it is posted: the dialog may take it at once.
    gPendingLines.insert(copy);
    if (!::PostMessageA(gStatusWindow, SMSCONTROL_STATUSMESSAGE, 0, (LPARAM)copy)) {
        LogitPrint("SMSCONTROL::StatusCallback cannot post (error %lu): %s\n", (unsigned long)GetLastError(),
                   line ? line : "");
        gPendingLines.erase(copy);
        delete copy;
    }
}

LRESULT SMSCONTROL::OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != SMSCONTROL_STATUSMESSAGE)
        return DATADIALOGBOX::OnUserMessage(msg, wparam, lparam);
    SMSSTATUSLINE *copy = (SMSSTATUSLINE *)lparam;
    {
        std::lock_guard<std::mutex> guard(gStatusLock);
        // Not one of ours (the system's use of the number) or freed when the
        // dialog closed: not touched.
        if (!copy || gPendingLines.erase(copy) == 0)
            return DATADIALOGBOX::OnUserMessage(msg, wparam, lparam);
    }
    ShowStatus(copy->Line, copy->Text);
    delete copy;
    return 1;
}

void SMSCONTROL::ShowStatus(const STRING &line, const STRING &text) {
    if (text.NotEmpty() && pStatusList) {
        int result = StringICompare(Z(line.Left(10)), "JOB RESULT", 1) == 0;
        if (result)
            pStatusList->AddString("");
        int at = (int)pStatusList->AddString(Z(text));
        if (result)
            pStatusList->AddString("");
        if (at >= 0)
            pStatusList->SetTopIndex(at);
    }
    if (line.Equals("JOB COMPLETED")) {
        EnableItem(IDOK, TRUE);
        SetSendButtonText(0);
        Sending = 0;
        // The destination may have changed while sending.
        UpdateSendButton(STRING(WindowText(::GetDlgItem(hWnd, 201)).c_str()));
    }
}

void SMSCONTROL::SetSendButtonText(int field) {
    STRING texts;
    OSYS::GetStringFromResource(texts, IDS_SMSSENDBUTTON);
    std::string label = Field(texts, field);
    if (!label.empty())
        SetItemText(101, label.c_str());
}

void SMSCONTROL::OnSend(intptr_t self, int, HWND__ *, STRING *) {
    SMSCONTROL *d = (SMSCONTROL *)self;
    // 1. A second press stops.
    if (d->Sending) {
        if (d->pSms)
            d->pSms->AbortSending(0);
        return;
    }
    // 2. What the controls hold.
    HWND dialog = d->hWnd;
    std::string destinations = WindowText(::GetDlgItem(dialog, 201));
    std::string sender = WindowText(::GetDlgItem(dialog, 203));
    std::string text = WindowText(::GetDlgItem(dialog, 202));
    std::string msn = WindowText(::GetDlgItem(dialog, 501));
    std::string clean;
    for (char c : destinations)
        if (c != ' ' && c != '\t')
            clean += c;
    std::vector<std::string> numbers;
    size_t at = 0;
    while (at <= clean.size()) {
        size_t end = clean.find('|', at);
        std::string number = clean.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!number.empty())
            numbers.push_back(number);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (numbers.empty())
        return;

    // 3. The engine, at the first send.
    if (!d->pSms) {
        STRING controller = d->pApp ? d->pApp->GetDeviceCtrlId(0) : STRING("1");
        d->pSmsDevice = new ISDNIO("", "DATA", Z(controller));
        d->pSms = new SMS(&SMSCONTROL::StatusCallback, SMS_DEVICE_ISDN, d->pSmsDevice, d->OutsideLine, d, "");
    }
    d->Register(1);

    // 4. One job per destination.
    d->EnableItem(IDOK, FALSE);
    if (d->pStatusList)
        d->pStatusList->Clear();
    for (const std::string &number : numbers)
        d->pSms->AddJob(sender.c_str(), number.c_str(), text.c_str(), msn.c_str(), -1, "", 0);

    // 5. Off it goes; the button stops it now.
    d->Sending = 1;
    d->Started = 1;
    d->SetSendButtonText(1);
    d->pSms->SendJobs(0);
}

void SMSCONTROL::OnPickAddresses(intptr_t self, int targetid, HWND__ *dialog, STRING *) {
    SMSCONTROL *d = (SMSCONTROL *)self;
    if (!d->pCallers)
        return;
    // 1. The mobile entries.
    HASHLIST mobiles;
    d->pCallers->Lock();
    for (int i = 0; i < d->pCallers->GetItemCount(); i++) {
        HASH *entry = d->pCallers->GetItem(i);
        int k = entry ? entry->Find("Number") : -1;
        if (k >= 0 && entry->GetValueAt(k)->NotEmpty() && SMS::IsMobileNumber(Z(*entry->GetValueAt(k)), 16, ""))
            mobiles.AddItem(*entry);
    }
    d->pCallers->Unlock();
    // 2. Several at once.
    ADRDIALOG picker(ADRDIALOG_TEMPLATE, d, 1, mobiles);
    if (picker.DoModal() != 1)
        return;
    // 3. Their numbers joined by "|".
    std::string joined;
    for (int n = 0;; n++) {
        int position = picker.GetSelected(n);
        if (position < 0)
            break;
        HASH *entry = mobiles.GetItem(position);
        int k = entry ? entry->Find("Number") : -1;
        if (k < 0)
            continue;
        if (!joined.empty())
            joined += "|";
        joined += Z(*entry->GetValueAt(k));
    }
    HWND field = ::GetDlgItem(dialog, targetid);
    if (!joined.empty() && field) {
        ::SetWindowTextA(field, joined.c_str());
        d->UpdateSendButton(STRING(joined.c_str()));
    }
    if (field)
        ::SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)field, TRUE);
    HWND text = ::GetDlgItem(dialog, 202);
    if (text)
        ::SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)text, TRUE);
}

void SMSCONTROL::OnUpdate(void *data, HWND__ *dialog, int code, CONTROL *control) {
    SMSCONTROL *d = (SMSCONTROL *)data;
    if (!d || !control || !control->hWnd)
        return;
    int id = ::GetDlgCtrlID(control->hWnd);
    if (id == 202 && code == EN_CHANGE) {
        d->UpdateCounter();
    } else if (id == 201 && (code == CBN_EDITCHANGE || code == CBN_SELCHANGE)) {
        HWND combo = ::GetDlgItem(dialog, 201);
        std::string text;
        int selected = code == CBN_SELCHANGE ? (int)::SendMessageA(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
        if (selected != CB_ERR) {
            int length = (int)::SendMessageA(combo, CB_GETLBTEXTLEN, (WPARAM)selected, 0);
            std::vector<char> entry((size_t)(length > 0 ? length : 0) + 2, 0);
            if (length > 0)
                ::SendMessageA(combo, CB_GETLBTEXT, (WPARAM)selected, (LPARAM)entry.data());
            text = entry.data();
        } else {
            text = WindowText(combo);
        }
        d->UpdateSendButton(STRING(text.c_str()));
    }
}

void SMSCONTROL::UpdateCounter() {
    STRING texts;
    OSYS::GetStringFromResource(texts, IDS_SMSSTATUS);
    int n = ::GetWindowTextLengthA(::GetDlgItem(hWnd, 202));
    SetItemText(204, Z(CounterText(Z(Protocol), n, Z(texts))));
}

void SMSCONTROL::UpdateSendButton(const STRING &destination) {
    // While sending the button stops: it stays usable whatever is typed.
    if (Sending)
        return;
    EnableItem(101, destination.NotEmpty() && SMS::IsMobileNumber(Z(destination), 16, "") ? TRUE : FALSE);
}
