// The first-run wizard on the screen: the wizard frame of the language
// module with the steps of ondelintrowizard.h, each on its page.
//
// Windows only.
#pragma once

#include "app/core/ondelintrowizard.h"
#include "app/window/wizard_win32.h"

#include <vector>

// A step's page in the wizard as INTROPAGE: items of the data dialog, the
// enable rules evaluated on every notification of the page.
class WIZARDINTROPAGE : public INTROPAGE {
public:
    WIZARDINTROPAGE(WIZARD *wizard, DATADIALOGPAGE *page) : pWizard(wizard), pPage(page) {}
    ~WIZARDINTROPAGE() override;
    void AddEntry(int id, STRING *variable, int maxlength, int digitsonly) override;
    void AddSpin(int id, STRING *variable, int minimum, int maximum) override;
    void AddCheck(int id, STRING *variable) override;
    void AddRadio(int id, STRING *variable, int value) override;
    void AddRecordList(int id, STRING *variable, HASHLIST *records, const char *displaykey,
                       const char *valuekey) override;
    void EnableWhileChecked(int target, int source) override;
    void Hide(int id) override;
    void Disable(int id) override;
    int Run() override;

private:
    static void Notified(void *data, HWND__ *dialog, int code, CONTROL *control);
    void ApplyRules();
    WIZARD *pWizard;
    DATADIALOGPAGE *pPage;   // NULL when the page could not be made
    std::vector<std::pair<int, int> > Rules;   // (target, source)
};

// The step callback of the first-run wizard; user: the INTROWIZARD.
int IntroWizardStep(WIZARD *wizard, DATADIALOGPAGE *page, int idstep, void *user);

// Runs the first-run wizard over the core: frame 10702, cancel question
// 2978, the six steps. 1 finished, 0 cancelled; what the steps stored stays
// either way.
int RunFirstRunWizard(APPCORE &app);
