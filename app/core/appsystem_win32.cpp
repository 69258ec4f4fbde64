// The core's seams on Windows: the language module's texts, and the
// system's answers: version, colours, the screen's resolution, the telephony
// location (TAPI), the data protection of the stored router password, the
// start of programs and the playing of sound files.
#include <windows.h>
#include <wincrypt.h>
#include <tapi.h>

#include "app/core/appcore.h"

#include <string.h>

#include "merrow/base/arvex.h"

namespace {

// Texts of the frame's resource module (the language module).
class RESOURCETEXTS : public APPTEXTS {
public:
    STRING Get(int id) override {
        STRING text;
        OSYS::GetStringFromResource(text, id);
        // The library marks a missing string; the core takes it as empty.
        if (text.IsEmpty() || text.Equals("<STR-ERR>"))
            return STRING("");
        return text;
    }
};

// The secret is bound to this computer (CRYPTPROTECT_LOCAL_MACHINE): the
// normal instance and the service instance under the system account both
// open it. No dialog is ever shown (the service has no desktop).
const DWORD kProtectFlags = CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN;

class WINSYSTEM : public APPSYSTEM {
public:
    int GetWindowsVersion() override { return OSYS::GetWindowsVersion(); }
    unsigned long GetSysColor(int index) override { return OSYS::GetSysColor(index); }

    int GetScreenDpiY() override {
        HDC dc = GetDC(NULL);
        if (!dc)
            return 96;
        int dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(NULL, dc);
        return dpi > 0 ? dpi : 96;
    }

    // The wide form of the telephony call: the 8-bit form of some
    // implementations (Wine 8) sizes its own buffers wrongly and never hands
    // the answer back.
    int GetLocation(STRING &countrycode, STRING &areacode) override {
        // The system writes at most 8 characters to each, terminator included.
        wchar_t country[16], area[16];
        memset(country, 0, sizeof(country));
        memset(area, 0, sizeof(area));
        LONG rc = tapiGetLocationInfoW(country, area);
        LogitPrint("APPSYSTEM::GetLocation tapiGetLocationInfoW rc= %ld\n", (long)rc);
        if (rc != 0)
            return 0;
        country[15] = 0;
        area[15] = 0;
        countrycode = STRING(country, -1, STRING_DEFAULTCODEPAGE);
        areacode = STRING(area, -1, STRING_DEFAULTCODEPAGE);
        countrycode.EnsureBuffer();
        areacode.EnsureBuffer();
        return 1;
    }

    int ProtectSecret(const STRING &clear, STRING &sealed) override {
        DATA_BLOB in, out;
        in.pbData = (BYTE *)(clear.Buffer ? clear.Buffer : "");
        in.cbData = clear.Buffer ? (DWORD)clear.StrLen : 0;
        memset(&out, 0, sizeof(out));
        if (!CryptProtectData(&in, L"Ondel", NULL, NULL, NULL, kProtectFlags, &out)) {
            LogitPrint("APPSYSTEM::ProtectSecret failed: %lu\n", (unsigned long)GetLastError());
            return 0;
        }
        STRING result;
        result.Make((int)out.cbData, out.pbData);
        result.EnsureBuffer();
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        sealed = result;
        return 1;
    }

    int UnprotectSecret(const STRING &sealed, STRING &clear) override {
        if (sealed.IsEmpty())
            return 0;
        DATA_BLOB in, out;
        in.pbData = (BYTE *)sealed.Buffer;
        in.cbData = (DWORD)sealed.StrLen;
        memset(&out, 0, sizeof(out));
        if (!CryptUnprotectData(&in, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return 0;
        STRING result;
        result.Make((int)out.cbData, out.pbData);
        result.EnsureBuffer();
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        clear = result;
        return 1;
    }
};

} // namespace

// ---- programs and sounds, the system's own ------------------------------------------------

int APPSYSTEM::StartProgram(const char *program, const char *arguments, const char *title, int flags, int waitms) {
    flags &= ~(OSYS_START_WAIT | OSYS_START_DISPATCH);
    if (waitms == 0)
        return OSYS::StartProgram(program, arguments, NULL, title, flags, NULL, NULL) ? APP_PROGRAM_STARTED
                                                                                     : APP_PROGRAM_NOTSTARTED;
    if (waitms < 0)
        return OSYS::StartProgram(program, arguments, NULL, title, flags | OSYS_START_WAIT, NULL, NULL)
                   ? APP_PROGRAM_STARTED
                   : APP_PROGRAM_NOTSTARTED;
    OSYSPROCESSINFO process;
    if (!OSYS::StartProgram(program, arguments, NULL, title, flags, &process, NULL))
        return APP_PROGRAM_NOTSTARTED;
    DWORD rc = WaitForSingleObject((HANDLE)process.hProcess, (DWORD)waitms);
    CloseHandle((HANDLE)process.hThread);
    CloseHandle((HANDLE)process.hProcess);
    return rc == WAIT_OBJECT_0 ? APP_PROGRAM_STARTED : APP_PROGRAM_RUNNING;
}

int APPSYSTEM::PlaySound(const char *file) { return file && file[0] ? OSYS::PlaySound(file, 0) : 0; }

APPTEXTS *DefaultAppTexts() {
    static RESOURCETEXTS texts;
    return &texts;
}

APPSYSTEM *DefaultAppSystem() {
    static WINSYSTEM system;
    return &system;
}

// ---- the call event engine's system effects ----------------------------------------------------

int APPSYSTEM::GetListSeparator(STRING &separator) {
    char buffer[17];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, buffer, 16) <= 0)
        return 0;
    buffer[16] = 0;
    separator = STRING(buffer);
    return 1;
}

void APPSYSTEM::WakeupHarddisk(const char *folder) { OSYS::WakeupHarddisk(folder); }

void APPSYSTEM::WakeupScreensaver() { OSYS::WakeupScreensaver(); }

void APPSYSTEM::SetScrollLock(int state) { OSYS::SetScrollLock(state); }
