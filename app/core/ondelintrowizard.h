// The first-run wizard's steps: what each step binds on its page, when it
// does not apply, and what it writes to the settings and the own numbers.
// The window side (ondelintrowizard_win32.cpp) gives each step its page in
// the wizard frame; tests give a scripted page.
//
// Platform-neutral: no system headers.
#pragma once

#include "app/core/appcore.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/strings.h"

// Template of the wizard frame, the cancel question, the demo announcement
// files ("|" list: the announcement's name, then the demo files of the
// announcement, the key menu and the recording prompt) and the name of the
// analog line's own number in German and in the other languages.
#define INTROWIZARD_FRAME        10702
#define IDS_INTROWIZARDCANCEL    2978
#define IDS_DEMOANNOUNCEMENT     2948
#define INTROWIZARD_DEMOFOLDER   "Demo"
#define INTROWIZARD_ANALOGGERMAN "Analog"
#define INTROWIZARD_ANALOG       "Analogue"

// The steps, in the order in which they are added and shown.
#define INTROSTEP_DEVICETYPE 4
#define INTROSTEP_ROUTERLINES 5
#define INTROSTEP_NUMBERS    1
#define INTROSTEP_ANSWERPHONE 2
#define INTROSTEP_LOCATION   3
#define INTROSTEP_FINAL      9
#define INTROWIZARD_STEPS    6
struct INTROSTEP {
    int IdStep;
    int Template;
};
extern const INTROSTEP gIntroWizardSteps[INTROWIZARD_STEPS];

// The own-number step's fixed values by row.
#define INTROWIZARD_ROWS 3
extern const char *const gIntroRowColours[INTROWIZARD_ROWS];   // "8454143", "236", "16744448"
// "401" for a name that contains "fax" in any case, else 406 + row.
STRING IntroRowIcon(const STRING &name, int row);

// One page of the wizard as a step sees it: its controls bound to text
// variables, shown, hidden or disabled, and run once.
class INTROPAGE {
public:
    virtual ~INTROPAGE() {}
    // An entry field of at most maxlength characters (digitsonly: digits only).
    virtual void AddEntry(int id, STRING *variable, int maxlength, int digitsonly) = 0;
    // A number field with its up-down control (minimum to maximum).
    virtual void AddSpin(int id, STRING *variable, int minimum, int maximum) = 0;
    // A check box ("0"/"1").
    virtual void AddCheck(int id, STRING *variable) = 0;
    // A radio button that writes its value when checked.
    virtual void AddRadio(int id, STRING *variable, int value) = 0;
    // A list of the records, showing displaykey, selecting by valuekey.
    virtual void AddRecordList(int id, STRING *variable, HASHLIST *records, const char *displaykey,
                               const char *valuekey) = 0;
    // The target control is enabled only while the source button is checked.
    virtual void EnableWhileChecked(int target, int source) = 0;
    virtual void Hide(int id) = 0;
    virtual void Disable(int id) = 0;
    // Runs the page: its controls from the variables, the user's answer, the
    // controls back into the variables (whatever ended it). 148, 149 or 0.
    virtual int Run() = 0;
};

// The steps of the first-run wizard on an application core: its settings
// (pState), its own numbers (Targets), its program folder (the "Demo"
// folder) and the announcements folder gAnnouncementsDir.
class INTROWIZARD {
public:
    APPCORE &App;
    int German;   // the user interface speaks German ("Analog", else "Analogue")

    INTROWIZARD(APPCORE &app, int german) : App(app), German(german) {}

    // The step's handler; an unknown id is a program fault and gives -1.
    int Step(INTROPAGE &page, int idstep);

    int DeviceType(INTROPAGE &page);
    int RouterLines(INTROPAGE &page);
    int OwnNumbers(INTROPAGE &page);
    int Answerphone(INTROPAGE &page);
    int Location(INTROPAGE &page);
    int Final(INTROPAGE &page) { return page.Run(); }

    // The answering machine with the demo announcement for the own number:
    // its folder made, the entry's keys set and the demo files copied
    // (failures of the copies are not reported). 0 when no entry has it.
    int SetUpAnswerphone(const STRING &number);

private:
    STRING &Setting(const char *key) { return (*App.pState)[key]; }
    int IsOn(const char *key) { return Setting(key).ToInt() != 0; }
    STRING Text(int id) { return App.GetTexts()->Get(id); }
};
