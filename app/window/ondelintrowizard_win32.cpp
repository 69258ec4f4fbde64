// The first-run wizard on the screen (see ondelintrowizard_win32.h).
#include "app/window/ondelintrowizard_win32.h"

#include "merrow/base/arvex.h"

// Puts the steps of the first-run wizard on dialog pages. RunFirstRunWizard registers one callback
// for all steps with a shared INTROWIZARD as its user pointer; the callback wraps the page in a
// short-lived adapter, through which the step adds its items and rules. A page may be NULL, in
// which case the adding, hiding and disabling calls do nothing.
void WIZARDINTROPAGE::AddEntry(int id, STRING *variable, int maxlength, int digitsonly) {
    if (!pPage)
        return;
    pPage->AddItem(new DATADIALOGENTRY(id, variable, maxlength));
    HWND edit = GetDlgItem(pPage->hWnd, id);
    if (digitsonly && edit)
        SetWindowLongPtrA(edit, GWL_STYLE, GetWindowLongPtrA(edit, GWL_STYLE) | ES_NUMBER);
}

void WIZARDINTROPAGE::AddSpin(int id, STRING *variable, int minimum, int maximum) {
    if (pPage)
        pPage->AddItem(new DATADIALOGSPIN(id, variable, minimum, maximum));
}

void WIZARDINTROPAGE::AddCheck(int id, STRING *variable) {
    if (pPage)
        pPage->AddItem(new DATADIALOGCHECK(id, variable));
}

void WIZARDINTROPAGE::AddRadio(int id, STRING *variable, int value) {
    if (pPage)
        pPage->AddItem(new DATADIALOGRADIO(id, variable, value));
}

void WIZARDINTROPAGE::AddRecordList(int id, STRING *variable, HASHLIST *records, const char *displaykey,
                                    const char *valuekey) {
    if (pPage)
        pPage->AddItem(new DATADIALOGHASHLIST(id, variable, records, displaykey, valuekey));
}

void WIZARDINTROPAGE::EnableWhileChecked(int target, int source) {
    if (!pPage)
        return;
    // Rules add up over several calls, while the callback is simply set again with the same
    // values. Applying them at once makes the controls match the check boxes before the first
    // notification.
    Rules.push_back(std::make_pair(target, source));
    pPage->SetChangeCallback(&WIZARDINTROPAGE::Notified, this);
    ApplyRules();
}

void WIZARDINTROPAGE::Notified(void *data, HWND__ *, int, CONTROL *) { ((WIZARDINTROPAGE *)data)->ApplyRules(); }

void WIZARDINTROPAGE::ApplyRules() {
    // Every rule is evaluated on each notification, whichever control caused it. With the pair
    // (20, 10), control 20 is enabled exactly while box 10 is checked; if two rules name one
    // target, the later one decides.
    for (const auto &rule : Rules) {
        HWND target = GetDlgItem(pPage->hWnd, rule.first);
        if (target)
            EnableWindow(target, IsDlgButtonChecked(pPage->hWnd, rule.second) == BST_CHECKED);
    }
}

void WIZARDINTROPAGE::Hide(int id) {
    HWND control = pPage ? GetDlgItem(pPage->hWnd, id) : NULL;
    if (!control)
        return;
    // Disabled too: a hidden control must not take the first focus.
    ShowWindow(control, SW_HIDE);
    EnableWindow(control, FALSE);
}

void WIZARDINTROPAGE::Disable(int id) {
    HWND control = pPage ? GetDlgItem(pPage->hWnd, id) : NULL;
    if (control)
        EnableWindow(control, FALSE);
}

WIZARDINTROPAGE::~WIZARDINTROPAGE() {
    // The page lives on until the wizard deletes it: no rule may run for it
    // after this object has gone.
    if (pPage)
        pPage->SetChangeCallback(NULL, NULL);
}

int WIZARDINTROPAGE::Run() { return pWizard->RunPage(); }

int IntroWizardStep(WIZARD *wizard, DATADIALOGPAGE *page, int idstep, void *user) {
    // The adapter lives only for this call, so its address, registered as callback data, is valid
    // just until Step returns.
    WIZARDINTROPAGE adapter(wizard, page);
    return ((INTROWIZARD *)user)->Step(adapter, idstep);
}

int RunFirstRunWizard(APPCORE &app) {
    // Declared before the wizard and so destroyed after it, because the wizard's steps hold its
    // address.
    INTROWIZARD steps(app, IsLanguageGerman());
    STRING question = app.GetTexts()->Get(IDS_INTROWIZARDCANCEL);
    WIZARD wizard(INTROWIZARD_FRAME, NULL, question.Buffer ? question.Buffer : "", -1);
    // A frame that could not be made gives the same 0 as a cancelled wizard.
    if (!wizard.hWnd)
        return 0;
    for (const INTROSTEP &step : gIntroWizardSteps)
        wizard.AddStep(step.IdStep, step.Template, 0, IntroWizardStep, &steps);
    int result = wizard.Run();
    LogitPrint("RunFirstRunWizard %s\n", result ? "finished" : "cancelled");
    return result;
}
