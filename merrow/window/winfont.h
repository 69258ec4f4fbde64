// Fonts named by their description (fontdescription.h): the system's fonts
// made from a description and described again, and two small owners of a
// font: WINDOWFONT holds one, CONTROLFONT lends its font to one window and
// gives the window its earlier font back (winfont_win32.cpp).
//
// Windows only.
#pragma once

#include <windows.h>

#include "merrow/base/charsets.h"
#include "merrow/base/fontdescription.h"
#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"
#include "merrow/window/window.h"

// The description of the LOGFONT into out (size bytes, always terminated
// when size > 0), with the screen's vertical dots per inch.
void FontDescriptionFromLogfont(const LOGFONTA *lf, char *out, int size);
// The description of the system's icon-title font.
STRING GetIconTitleFontDescription();
// Fills the LOGFONT: weight 0 without B, family 0x30 with F, "Helv" in any
// case as "MS Shell Dlg", the character set of the code page.
void LogfontFromFontDescription(const char *description, int codepage, LOGFONTA *plf);
// A new font (the caller owns it): weight 400 or 700, 0x31 (fixed pitch,
// modern family) with fixedpitch; NULL when none could be made.
HFONT CreateFontByName(const wchar_t *face, int points, BOOL bold, BOOL italic, BOOL fixedpitch, int codepage);
// The face in the system code page.
HFONT CreateFontByNameNarrow(const char *face, int points, BOOL bold, BOOL italic, BOOL fixedpitch, int codepage);
// A font from the description: exactly "Helv" as "MS Shell Dlg"; code page 0 is 1252.
HFONT CreateFontFromDescriptionWide(const wchar_t *description, int codepage);
// The description in the system code page.
HFONT CreateFontFromDescription(const char *description, int codepage);

class WINDOWFONT {
public:
    HFONT hFont;   // owned; NULL when none

    WINDOWFONT() : hFont(NULL) {}
    virtual ~WINDOWFONT();
    virtual HFONT GetFont() const { return hFont; }

    // Deletes the held font, then holds one made from the description; TRUE
    // when one was made.
    BOOL Create(const char *description, int codepage);
    // TRUE when there was a font.
    BOOL DeleteFont();

    // The fixed-pitch fonts usable for the code page, one entry
    // "face|points[B]|w X h" per face and drawable size (raster fonts
    // without "B"); bold: the bold list. With a face only that face is
    // listed and nothing is cached; otherwise each list is kept for its code
    // page. The number of entries.
    static int GetFixedFontList(STRINGARRAY &list, BOOL bold, int codepage, const char *face = NULL);
    // The font enumerations the list builds made so far (a second call for
    // the same code page is served from the cache).
    static int FixedFontEnumerations();

    struct FIXEDFONTCONTEXT {
        STRINGARRAY *List;
        HDC hDC;
        int Charset;
        BOOL Bold;
        int LogPixelsY;
        int LastHeight;
    };
    static int CALLBACK EnumFixedFontsProc(const LOGFONTA *lf, const TEXTMETRICA *tm, DWORD type, LPARAM data);
    // TRUE when a font of the face in the size (width 0: as the system
    // makes it; both then come back) has the wanted character set.
    static BOOL TryFontSize(FIXEDFONTCONTEXT *context, const char *face, int *width, int *height);

private:
    WINDOWFONT(const WINDOWFONT &);
    WINDOWFONT &operator=(const WINDOWFONT &);
};

class CONTROLFONT : public WINDOWFONT {
public:
    WINDOW Window;       // the window whose font this sets
    HFONT hFontPrev;     // the window's font before, NULL when none is remembered

    explicit CONTROLFONT(const WINDOW &window);
    CONTROLFONT(const WINDOW &window, const char *description, int codepage);
    // The older form: a font of the face at size points for the code page.
    CONTROLFONT(const WINDOW &window, const char *face, int size, int codepage);
    // Gives the window its earlier font back, then deletes the own.
    ~CONTROLFONT() override;

    // Puts the earlier font back, makes the font and sets it on the window.
    void SetFont(const char *description, int codepage);
    // The same from a face and a size in points (the older form).
    void SetFont(const char *face, int size, int codepage);
    // The window gets its earlier font back; one that had none keeps this one.
    void RestoreFont();
};
