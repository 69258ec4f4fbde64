// The wizard: a step-by-step dialog. A fixed frame from a template of the
// language module holds a white header (title 666, subtitle 667, a further
// static 916 on the header panel 915), the page area (the hidden placeholder
// 914), two etched lines and the buttons Back (148), Next (149; Done on the
// last step) and Cancel. Each step shows a data-dialog page of its own
// template in the page area; its callback binds the page's controls and
// returns where to go (wizardnav.h). The page is made anew for every visit
// and destroyed before the wizard moves on.
//
// Windows only.
#pragma once

#include <windows.h>

#include "app/core/wizardnav.h"
#include "merrow/window/datadialogs_win32.h"
#include "merrow/base/strings.h"
#include "merrow/window/winfont.h"
#include "merrow/window/window.h"

// Control ids of the frame template.
#define WIZARD_IDC_BACK      148
#define WIZARD_IDC_NEXT      149
#define WIZARD_IDC_TITLE     666
#define WIZARD_IDC_SUBTITLE  667
#define WIZARD_IDC_PAGEFRAME 914
#define WIZARD_IDC_HEADER    915
#define WIZARD_IDC_HEADER2   916
// The two separator lines.
#define WIZARD_IDC_LINE1     100
#define WIZARD_IDC_LINE2     101

class WIZARD;

// A step's callback: (the wizard, the step's page, the step's id, the step's
// user pointer); the result steers the wizard (wizardnav.h).
typedef int (*WIZARDSTEPFN)(WIZARD *wizard, DATADIALOGPAGE *page, int idstep, void *user);

struct WIZARDSTEP {
    int IdStep;             // non-zero
    int Template;           // the page's template
    LPARAM Param;           // the page's creation parameter
    WIZARDSTEPFN Callback;
    void *User;
};

// An etched separator line.
class WIZLINE3D : public CHILDWINDOW {
public:
    // At (0, 0), 100 x 2 pixels.
    WIZLINE3D(const WINDOW &parent, int id);
    ~WIZLINE3D() override;
    int OnPaint() override;
};

class WIZARD : public DATADIALOGBOX {
public:
    WINDOW Title;               // 666
    WINDOW Subtitle;            // 667
    CONTROLFONT *pTitleFont;    // 8 points bold "MS Shell Dlg"
    CONTROLFONT *pSubtitleFont; // bold at the given size, or none
    WIZARDSTEP Steps[WIZARD_MAXSTEPS];
    int StepCount;
    DATADIALOGPAGE *pSubDlg;    // the current step's page, NULL between steps
    STRING Question;            // the cancel question
    WIZLINE3D *pLine1;          // 100: below the header
    WIZLINE3D *pLine2;          // 101: above the buttons
    HBRUSH hWhiteBrush;

    // The frame from the template with no parent. caption (NULL: the
    // template's) becomes the window text, question the cancel question;
    // subtitlepoints other than -1 gives the subtitle a bold font of that size.
    WIZARD(int templateid, const char *caption, const char *question, int subtitlepoints);
    ~WIZARD() override;

    // Appends a step; at most WIZARD_MAXSTEPS.
    void AddStep(int idstep, int templateid, LPARAM param, WIZARDSTEPFN callback, void *user);
    // Shows the steps from the first on: 1 finished, 0 cancelled.
    int Run();
    // The standard body of a step callback: runs the current page and
    // returns the button that ended it (148, 149 or 0); the page's controls
    // are written back into its variables whatever ended it.
    int RunPage();

    int OnHelp() override;
    INT_PTR DlgProc(UINT msg, WPARAM wparam, LPARAM lparam) override;

protected:
    // The step's page in the page area, its title and subtitle in the header.
    void CreateStepPage(int index);
    void DeleteStepPage();
    // The buttons for a step (first, last).
    void SetButtons(int first, int last, const STRING &backtext, const STRING &nexttext);
    // Yes (non-zero) or No to the cancel question.
    int AskCancel();
};
