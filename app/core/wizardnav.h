// The wizard's navigation: where a step's result leads. A step callback
// returns 148 (Back), 149 (Next), 0 (Cancel), -1 (the step does not apply:
// go on in the direction of travel) or any other value (show the step
// again). The window side (wizard_win32.h) shows the steps and asks the
// cancel question; this part decides and needs no window.
//
// Platform-neutral: no system headers.
#pragma once

// Results of a step callback and of a page run.
#define WIZARD_BACK   148
#define WIZARD_NEXT   149
#define WIZARD_CANCEL 0
#define WIZARD_SKIP   (-1)

// The steps a wizard holds.
#define WIZARD_MAXSTEPS 32

// What the wizard does after a step.
enum WIZARDACTION {
    WIZARD_SHOW,          // show step Index
    WIZARD_FINISH,        // end with 1
    WIZARD_ASKCANCEL,     // ask the cancel question: Yes shows step Index (the same), No ends with 0
    WIZARD_BACKONFIRST    // Back on the first step: a program fault; step Index (the same) again
};

struct WIZARDNAV {
    WIZARDACTION Action;
    int Index;       // the step to show (WIZARD_SHOW, WIZARD_ASKCANCEL, WIZARD_BACKONFIRST)
    int Taken;       // the navigation result taken (-1 resolved): the next "previous"
};

// The previous navigation result before the first step has returned: a first
// step never skips, and one that did would be taken as going forward.
#define WIZARD_NOPREVIOUS WIZARD_NEXT

// Where the result of step index (of count steps) leads, previous being the
// navigation result taken after the step before. On the last step -1 counts
// as 0, and 149, 0 and -1 all finish.
WIZARDNAV WizardNavigate(int index, int count, int result, int previous);
