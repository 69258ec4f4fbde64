// Printing on the system's printers: the print device over the common print
// dialog and the device context it returns.
//
// Windows only. Include windows.h before the merrow headers, as everywhere.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include "merrow/media/printlayout.h"

// The system's print dialog (PrintDlgA) or a function of the same shape.
typedef BOOL(WINAPI *PRINTDLGFN)(LPPRINTDLGA);

// The print device of PRINTER(): PrintDlgA with PD_RETURNDC (PD_RETURNDEFAULT
// for the default printer, PD_PRINTSETUP for the setup dialog) and GDI on
// the device context it returns. The device mode of the last dialog is
// handed to the next one, so that the user's choices persist.
class WIN32PRINTDEVICE : public PRINTDEVICE {
public:
    // dialog: NULL for the system's PrintDlgA.
    explicit WIN32PRINTDEVICE(PRINTDLGFN dialog = NULL);
    // Frees the kept device mode; the device context stays (EndDoc deletes it).
    virtual ~WIN32PRINTDEVICE();

    virtual BOOL Dialog(PRINTDIALOGREQUEST &request);
    virtual void *GetDC() { return hDC; }
    virtual int GetCaps(int index);
    virtual void *NewFont(const PRINTLOGFONT &font);
    virtual void *UseFont(void *font);
    virtual void FreeFont(void *font);
    virtual int CharHeight();
    virtual void TextSize(const UNICHAR *text, int count, int *cx, int *cy);
    virtual int BeginDoc(const UNICHAR *name);
    virtual int BeginPage();
    virtual int FinishPage();
    virtual int FinishDoc();
    virtual void FreeDC();
    virtual void PreparePage();
    virtual void SetAlign(unsigned int align);
    virtual void SetPosition(int x, int y);
    virtual void GetPosition(int *x, int *y);
    virtual void Text(int x, int y, const UNICHAR *text, int count);
    virtual void Stretch(int x, int y, int width, int height, void *source, int w, int h);
    virtual void Frame(int x, int y, int width, int height);

    HDC hDC;              // the printer device context; NULL when none
    HGLOBAL hDevMode;     // the device mode of the last dialog, owned

private:
    PRINTDLGFN DialogFn;

    WIN32PRINTDEVICE(const WIN32PRINTDEVICE &);
    WIN32PRINTDEVICE &operator=(const WIN32PRINTDEVICE &);
};
