// The wizard's navigation (see wizardnav.h).
#include "app/core/wizardnav.h"

// Decides from a step's result which step comes next or how the wizard ends, without keeping
// state: the caller passes Taken back as previous.
WIZARDNAV WizardNavigate(int index, int count, int result, int previous) {
    const int last = index == count - 1;
    WIZARDNAV nav;
    nav.Index = index;
    // Resolved before Taken is set, so consecutive skipped steps keep their direction: a skip on
    // step 3 after Back shows step 2.
    if (result == WIZARD_SKIP)
        result = last ? WIZARD_CANCEL : previous;
    nav.Taken = result;
    switch (result) {
    case WIZARD_BACK:
        if (index == 0) {
            nav.Action = WIZARD_BACKONFIRST;
        } else {
            nav.Action = WIZARD_SHOW;
            nav.Index = index - 1;
        }
        break;
    case WIZARD_NEXT:
        if (last) {
            nav.Action = WIZARD_FINISH;
        } else {
            nav.Action = WIZARD_SHOW;
            nav.Index = index + 1;
        }
        break;
    case WIZARD_CANCEL:
        nav.Action = last ? WIZARD_FINISH : WIZARD_ASKCANCEL;
        break;
    default:
        nav.Action = WIZARD_SHOW;
        break;
    }
    return nav;
}
