// Formatted wide text: WSTRING::Printf and WSTRING::AppendPrintf. A module of
// its own: the C runtime's wide formatter it needs stays out of programs and
// libraries that do not format wide text (the Windows 9x port monitor may
// import only what that system's runtime has). Platform-neutral.
#include "merrow/base/unicode.h"

#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <wchar.h>

#include "merrow/base/arvex.h"

namespace {

const int kWideFormatUnits = 8192;

// Formats into a heap buffer of 8192 wchar_t (16 or 32 KB: too much for the
// 32 KB stacks of worker threads) and hands back the units; a result of
// 8191 units or more is reported and cut.
class WIDEFORMAT {
public:
    WIDEFORMAT(const wchar_t *format, va_list args) : Text(NULL), Len(0) {
        wchar_t *wbuf = (wchar_t *)malloc(sizeof(wchar_t) * kWideFormatUnits);
        if (!wbuf) {
            ARVASSERT(wbuf);
            return;
        }
        int nwbufmax = kWideFormatUnits;
        wbuf[0] = 0;
        int rc = vswprintf(wbuf, (size_t)nwbufmax, format ? format : L"<NULL>", args);
        wbuf[nwbufmax - 1] = 0;
        if (!(rc>=0 && rc<nwbufmax-1))
            ARVASSERTINFO(rc>=0 && rc<nwbufmax-1, "rc= %d", rc);
        int len = (rc >= 0 && rc < nwbufmax) ? rc : (int)wcslen(wbuf);
        if (len > nwbufmax - 1)
            len = nwbufmax - 1;
        Len = len;
        // On Windows a wchar_t is one unit; elsewhere the low 16 bits of each.
        Text = (UNICHAR *)malloc(sizeof(UNICHAR) * ((size_t)len + 1));
        if (Text) {
            for (int i = 0; i < len; i++)
                Text[i] = (UNICHAR)((unsigned long)wbuf[i] & 0xFFFFu);
            Text[len] = 0;
        } else {
            ARVASSERT(Text);
            Len = 0;
        }
        free(wbuf);
    }
    ~WIDEFORMAT() { free(Text); }
    UNICHAR *Text;
    int Len;

private:
    WIDEFORMAT(const WIDEFORMAT &);
    WIDEFORMAT &operator=(const WIDEFORMAT &);
};

} // namespace

int WSTRING::Printf(const wchar_t *format, ...) {
    va_list args;
    va_start(args, format);
    WIDEFORMAT text(format, args);
    va_end(args);
    Flags |= STRINGFLAG_WIDE;
    Make(text.Len * 2, text.Text ? text.Text : u"");
    return text.Len;
}

int WSTRING::AppendPrintf(const wchar_t *format, ...) {
    va_list args;
    va_start(args, format);
    WIDEFORMAT text(format, args);
    va_end(args);
    if (text.Text)
        Append(text.Text, text.Len);
    else
        EnsureBuffer();
    return text.Len;
}

