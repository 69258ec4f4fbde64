// The first-run wizard's steps (see ondelintrowizard.h).
#include "app/core/ondelintrowizard.h"

#include "app/core/wizardnav.h"
#include "merrow/base/arvex.h"
#include "merrow/base/osysfile.h"

// Drives the first-run questions, each step binding page controls to text variables and then
// running the page. The order matters: the device type decides whether the router step applies,
// both shape the own-number rows, and the answering machine step needs an entry that the number
// step stored. Device, line and location answers go straight into the settings, while own numbers
// are collected in local strings and then written to App.Targets under its lock. A step that does
// not apply returns WIZARD_SKIP.
const INTROSTEP gIntroWizardSteps[INTROWIZARD_STEPS] = {
    {INTROSTEP_DEVICETYPE, 2074}, {INTROSTEP_ROUTERLINES, 2075}, {INTROSTEP_NUMBERS, 2071},
    {INTROSTEP_ANSWERPHONE, 2072}, {INTROSTEP_LOCATION, 2073},   {INTROSTEP_FINAL, 2079},
};

// Pale yellow, red, blue with some green.
const char *const gIntroRowColours[INTROWIZARD_ROWS] = {"8454143", "236", "16744448"};

// The fax test comes first, so "Telefax" in row 2 gives "401", while "Office" in the same row
// gives "408".
STRING IntroRowIcon(const STRING &name, int row) {
    if (name.iFind("fax"))
        return STRING("401");
    return STRING(406 + row);
}

int INTROWIZARD::Step(INTROPAGE &page, int idstep) {
    switch (idstep) {
    case INTROSTEP_DEVICETYPE:
        return DeviceType(page);
    case INTROSTEP_ROUTERLINES:
        return RouterLines(page);
    case INTROSTEP_NUMBERS:
        return OwnNumbers(page);
    case INTROSTEP_ANSWERPHONE:
        return Answerphone(page);
    case INTROSTEP_LOCATION:
        return Location(page);
    case INTROSTEP_FINAL:
        return Final(page);
    default:
        AssertFailedInfo(0, "FALSE", __FILE__, __LINE__, 0, "idstep %d", idstep);
        return WIZARD_SKIP;
    }
}

int INTROWIZARD::DeviceType(INTROPAGE &page) {
    STRING &type = Setting("DeviceType");
    // Both radios share one variable, which receives the value 0 or 1, not the control id;
    // RouterLines and OwnNumbers compare against that text.
    page.AddRadio(401, &type, 0);
    page.AddRadio(402, &type, 1);
    page.EnableWhileChecked(651, 402);
    return page.Run();
}

int INTROWIZARD::RouterLines(INTROPAGE &page) {
    // Skipping leaves the line settings as they were, so they may hold answers from an earlier
    // visit; OwnNumbers therefore uses them only when the type is "1".
    if (Setting("DeviceType").Differs("1"))
        return WIZARD_SKIP;
    page.AddCheck(301, &Setting("DeviceFritzDoLine"));
    page.AddRadio(404, &Setting("DeviceFritzLine"), 0);
    page.AddRadio(405, &Setting("DeviceFritzLine"), 1);
    page.AddCheck(302, &Setting("DeviceFritzDoVoIP"));
    page.EnableWhileChecked(404, 301);
    page.EnableWhileChecked(405, 301);
    return page.Run();
}

int INTROWIZARD::OwnNumbers(INTROPAGE &page) {
    // Entered anew each time: the numbers of an earlier visit are gone until
    // the page is confirmed again.
    App.Targets.Lock();
    App.Targets.Clear();
    App.Targets.Unlock();

    const STRING type = Setting("DeviceType");
    const int router = type.Equals("1");
    const int doline = IsOn("DeviceFritzDoLine");
    const int dovoip = IsOn("DeviceFritzDoVoIP");
    const int analogline = doline && Setting("DeviceFritzLine").Equals("1");

    STRING number[INTROWIZARD_ROWS], name[INTROWIZARD_ROWS], voip[INTROWIZARD_ROWS];
    for (int i = 0; i < INTROWIZARD_ROWS; i++) {
        number[i] = STRING("");
        name[i] = STRING("");
        voip[i] = STRING("0");
        // Each row takes two entry ids and one check box id: row 2 has 205, 206 and 303. The page
        // keeps pointers to these local strings, so it must run before this method returns.
        page.AddEntry(201 + 2 * i, &number[i], 16, 1);
        page.AddEntry(202 + 2 * i, &name[i], 48, 0);
        page.AddCheck(301 + i, &voip[i]);
        if (type.Equals("0")) {
            voip[i] = STRING("0");
            page.Hide(301 + i);
        } else if (router) {
            if (!dovoip) {
                page.Hide(301 + i);
            } else if (!doline) {
                // Only internet telephony: every number is one of it.
                voip[i] = STRING("1");
                page.Disable(301 + i);
            }
            if (i == 0 && analogline) {
                // Row 0 stands for the analog line, so its values are preset and locked. Run loads
                // the controls from the variables, which is why presets must be in place before
                // it.
                number[0] = Text(IDS_UNKNOWNNUMBER);
                name[0] = STRING(German ? INTROWIZARD_ANALOGGERMAN : INTROWIZARD_ANALOG);
                voip[0] = STRING("0");
                page.Disable(201);
                page.Disable(202);
                page.Hide(301);
            }
        }
    }

    // Stays WIZARD_SKIP when the page is not shown, yet the code below still runs and stores the
    // preset analog entry.
    int result = WIZARD_SKIP;
    // The analog line alone has nothing to ask.
    if (!(router && analogline && !dovoip)) {
        result = page.Run();
        if (result != WIZARD_NEXT && result != WIZARD_SKIP)
            return result;
    }

    App.Targets.Lock();
    for (int i = 0; i < INTROWIZARD_ROWS; i++) {
        // An empty number drops the row even if a name was typed. Colour and icon follow the row,
        // not the stored position: with only row 1 filled, the single entry gets "236" and, unless
        // it is a fax, "407".
        if (number[i].IsEmpty())
            continue;
        HASH entry;
        APPCORE::CompleteTargetEntry(entry);
        entry["Number"] = number[i];
        entry["IsVoIP"] = voip[i];
        entry["Name"] = name[i];
        entry["DoColor"] = STRING("1");
        entry["BackColor"] = STRING(gIntroRowColours[i]);
        entry["CustomIcon"] = IntroRowIcon(name[i], i);
        App.Targets.AddItem(entry);
    }
    App.Targets.Unlock();
    return result;
}

int INTROWIZARD::Answerphone(INTROPAGE &page) {
    App.Targets.Lock();
    int count = App.Targets.GetItemCount();
    // Preselects the first own number; the copy is taken under the lock, which is released before
    // the page waits for the user.
    STRING selected = count ? (*App.Targets.GetItem(0))["Number"] : STRING("");
    App.Targets.Unlock();
    if (!count)
        return WIZARD_SKIP;
    STRING on("0");
    page.AddCheck(301, &on);
    page.AddRecordList(501, &selected, &App.Targets, "Name", "Number");
    int result = page.Run();
    // Leaving the page any other way changes no entry, even with the box checked. The page's
    // result is returned whether or not the setup succeeds.
    if (result == WIZARD_NEXT && on.ToInt() && selected.NotEmpty())
        SetUpAnswerphone(selected);
    return result;
}

int INTROWIZARD::SetUpAnswerphone(const STRING &number) {
    // The number names a folder: nothing but a plain name may do that.
    if (!IsPlainFolderName(number)) {
        LogitPrint("INTROWIZARD::SetUpAnswerphone the number is no folder name\n");
        return 0;
    }
    const STRING demo = Text(IDS_DEMOANNOUNCEMENT);
    STRING token[4];
    for (int i = 0; i < 4; i++)
        token[i] = demo.Token(i, "|", STRINGTOKEN_EMPTYTEXT);

    App.Targets.Lock();
    // Looked up again under a new lock, since the list was unlocked while the page ran.
    int index = App.Targets.Find("Number", number.Buffer, 1);
    if (index < 0) {
        App.Targets.Unlock();
        return 0;
    }
    // This reference points into the list, so it is used only until the unlock; the copies
    // afterwards work from the local paths and tokens.
    HASH &entry = *App.Targets.GetItem(index);
    FILENAME folder(gAnnouncementsDir, entry["Number"]);
    FILENAME source(App.ProgramFolder, INTROWIZARD_DEMOFOLDER);
    folder.MakeDirectory();
    entry["DoAnswerphone"] = STRING("1");
    entry["FonDoExtended"] = STRING("1");
    entry["FonExtendedDir"] = folder.Path;
    entry["FonPickupTime"] = STRING("10");
    entry["FonSound"] = FILENAME(folder, token[0]).Path;
    App.Targets.Unlock();

    // Copied over whatever is there; a demo file that is missing leaves the
    // machine with the settings above.
    FILENAME(source, token[1]).Copy(FILENAME(folder, token[0]), 1);
    // The targets have fixed names, unlike the announcement, whose target name is token 0 and is
    // also what FonSound points to.
    FILENAME(source, token[2]).Copy(FILENAME(folder, "dtmf1.wav"), 1);
    FILENAME(source, token[3]).Copy(FILENAME(folder, "recording.wav"), 1);
    return 1;
}

int INTROWIZARD::Location(INTROPAGE &page) {
    page.AddSpin(201, &Setting("LocalCountry"), 1, 999);
    page.AddEntry(202, &Setting("LocalAreaCode"), 64, 0);
    page.AddEntry(203, &Setting("LocalOutsideLineIsdn"), 16, 0);
    return page.Run();
}
