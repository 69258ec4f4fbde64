// The service program's rules and texts (servicelogic.h). German texts are
// in code page 1252.
#include "setup/service/servicelogic.h"

#include <stdio.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/arvexargs.h"
#include "merrow/base/osysfile.h"

// Holds the decisions and wordings behind the service program and touches the system only to read
// arguments, test for files and load the configuration. ServiceLoadConfig picks, reads and checks
// the file; ServiceConfigValue then hands out its values, which callers pass back in as
// application name or AppHelp. State numbers and command words are looked up in tables for the
// dialog's texts, and ServiceButtonsForState turns the same state into button enabling. File tests
// go through a function pointer, so the rules can run without real files. ServiceChooseAction
// returns at the first match: START together with STOP starts.
SERVICEACTION ServiceChooseAction() {
    if (TestArg("?") || TestArg("HELP"))
        return SERVICEACTION_SYNTAX;
    if (TestArg("GUI") || TestArg("CONFIG") || TestArg("ADVGUI"))
        return SERVICEACTION_DIALOG;
    if (TestArg("START"))
        return SERVICEACTION_START;
    if (TestArg("STOP"))
        return SERVICEACTION_STOP;
    if (TestArg("INSTALL"))
        return SERVICEACTION_INSTALL;
    if (TestArg("UNINSTALL"))
        return SERVICEACTION_UNINSTALL;
    return SERVICEACTION_LAUNCH;
}

// ---- configuration ----------------------------------------------------------------------

int ServiceFileExists(const char *path) { return path && *path && FILENAME(path).Exists() ? 1 : 0; }

STRING ServiceConfigFileName(SERVICEFILEEXISTS exists) {
    STRING named = GetArgValue("CFG", 0);
    // A CFG file that does not exist is passed over without a message, and service.cfg is read
    // instead; the log line of ServiceLoadConfig shows which name was used.
    if (named.NotEmpty() && exists && exists(named.Buffer))
        return named;
    return STRING(SERVICE_CONFIGFILE);
}

// Each key must be present but may be empty, as only Exists is asked; AppWinClass alone has its
// content checked too.
static const char *const kConfigKeys[] = {"AppName", "AppExe", "AppHelp", "AppRegKey", "AppWinClass"};

int ServiceConfigValid(const HASH &config) {
    for (const char *key : kConfigKeys)
        if (!config.Exists(key))
            return 0;
    const STRING *winclass = config.Get("AppWinClass");
    // strstr compares with case: "MyArvexFrame" passes, "myarvexframe" does not.
    return winclass && winclass->Buffer && strstr(winclass->Buffer, SERVICE_WINCLASSMARK) ? 1 : 0;
}

int ServiceLoadConfig(HASH &config, SERVICEFILEEXISTS exists) {
    STRING name = ServiceConfigFileName(exists);
    if (!config.Load(FILENAME(name))) {
        LogitPrint("ServiceLoadConfig %s cannot be read\n", name.Buffer);
        return 0;
    }
    // Checked after loading, so on this failure config already holds what was read; callers must
    // go by the return value.
    if (!ServiceConfigValid(config)) {
        LogitPrint("ServiceLoadConfig %s lacks a key or the class mark\n", name.Buffer);
        return 0;
    }
    LogitPrint("ServiceLoadConfig %s read\n", name.Buffer);
    return 1;
}

STRING ServiceConfigValue(const HASH &config, const char *key) {
    // Get is asked only for a key that exists, and a value without a buffer is treated like a
    // missing one, so callers need no NULL test on the result.
    const STRING *value = config.Exists(key) ? config.Get(key) : NULL;
    return value && value->Buffer ? *value : STRING("");
}

// ---- texts -------------------------------------------------------------------------------

const char *ServiceConfigErrorText(int german) {
    return german ? "Service.cfg nicht gefunden oder fehlerhaft." : "Service.cfg not found or wrong.";
}

const char *ServiceSyntaxText() {
    // Names only /config for the dialog, though GUI and ADVGUI open it as well.
    return "Syntax:\r\n\r\nservice /config\r\n\r\nservice /start\r\nservice /stop\r\nservice /install\r\n"
           "service /uninstall\r\n";
}

STRING ServiceBoxTitle(const STRING &appname) { return appname + " Service"; }

STRING ServiceOldWindowsText(const STRING &appname, int german) {
    if (german)
        return STRING("Der ") + appname + "-Service kann unter Windows 95/98/ME nicht installiert werden.";
    return STRING("The ") + appname + " service can not be installed under Windows 95/98/ME.";
}

STRING ServiceVistaText(const STRING &appname, int start, int german) {
    // English has one sentence for both buttons, so start matters only in German, where Start says
    // "nicht mehr" and Install just "nicht".
    if (!german)
        return STRING("The ") + appname + " service can not be used under Windows Vista or higher.";
    if (start)
        return STRING("Der ") + appname + "-Service kann unter Windows Vista oder h\xF6her nicht mehr verwendet werden.";
    return STRING("Der ") + appname + "-Service kann unter Windows Vista oder h\xF6her nicht verwendet werden.";
}

static const char kNoticeEnglish[] =
    " I M P O R T A N T !\r\n \r\n This tool can be used to install $PROGNAME as a system\r\n service. In this case "
    "it will run in the background\r\n on the login screen, even if there is no user logged on\r\n on the server.\r\n"
    " \r\n Installation as a service is intended for experienced\r\n users and server administrators who need to run "
    "$PROGNAME\r\n on server PCs that normally do not have a user logged on.\r\n \r\n Please do not use this tool, if "
    "you do not know about\r\n services!";

// The literal is broken after each \x escape because an escape takes in all hex digits that
// follow: "\xFC" "ber" written in one piece would read the b and e as part of the number. Keep the
// breaks when changing the text.
static const char kNoticeGerman[] =
    " W I C H T I G !\r\n \r\n Mit diesem Tool kann $PROGNAME als Service am System\r\n angemeldet werden. In diesem "
    "Fall braucht zur Ausf\xFC" "hrung\r\n von $PROGNAME kein Benutzer am System angemeldet zu sein,\r\n und $PROGNAME "
    "wird beim Hochfahren des Systems automatisch\r\n gestartet.\r\n \r\n Diese Funktion ist nur f\xFC" "r "
    "fortgeschrittene Anwender\r\n gedacht und macht \xFC" "blicherweise nur bei Server-\r\n Installationen Sinn, auf "
    "denen kein Benutzer angemeldet ist.\r\n \r\n Bitte verwenden Sie dieses Tool nur, wenn Sie sich\r\n absolut "
    "sicher sind, dass Sie \xFC" "ber Funktionsweise und\r\n Wirkung von Service-Eintr\xE4" "gen im System "
    "ausreichend\r\n informiert sind!";

STRING ServiceNoticeText(const STRING &appname, int german) {
    STRING text(german ? kNoticeGerman : kNoticeEnglish);
    // The mark stands twice in the English text and three times in the German one; a name without
    // a buffer is put in as "".
    text.Replace("$PROGNAME", appname.Buffer ? appname.Buffer : "", TRUE);
    return text;
}

struct STATETEXT {
    const char *English;
    const char *German;
};

// Indexed by the SERVICESTATE_ number, so the order must stay as it is: entry 0 is "not
// installed", entry 4 "running", entry 7 "paused".
static const STATETEXT kStates[] = {
    {"Service not installed", "Service nicht installiert"},
    {"Service installed, stopped", "Service installiert, gestoppt"},
    {"Service installed, start pending", "Service installiert, startend"},
    {"Service installed, stop pending", "Service installiert, stoppend"},
    {"Service installed, running", "Service installiert, gestartet"},
    {"Service installed, continue pending", "Service installiert, Forts. ausstehend"},
    {"Service installed, pause pending", "Service installiert, Pause ausstehend"},
    {"Service installed, paused", "Service intsalliert, angehalten"},
};

STRING ServiceStateText(int state, int german) {
    // The bounds come from the table itself; a number outside it, negative ones included, is shown
    // as such: 9 gives "Status unknown: 9".
    if (state >= 0 && state < (int)(sizeof(kStates) / sizeof(kStates[0])))
        return STRING(german ? kStates[state].German : kStates[state].English);
    STRING text;
    text.Printf(german ? "Unbek. Status: %d" : "Status unknown: %d", state);
    return text;
}

struct COMMANDWORD {
    const char *Command;
    const char *English;
    const char *German;
};

// Only the four commands a dialog button can send have words here; a new one needs a row, or its
// sentence will contain "<null>".
static const COMMANDWORD kCommandWords[] = {
    {SERVICE_CMD_INSTALL, "installed", "installiert"},
    {SERVICE_CMD_UNINSTALL, "uninstalled", "deinstalliert"},
    {SERVICE_CMD_START, "started", "gestartet"},
    {SERVICE_CMD_STOP, "stopped", "gestoppt"},
};

// The word replaces a "*" in the sentence, because its place differs by language and outcome.
// START with success in German gives "Service wurde erfolgreich gestartet.", INSTALL without
// success in English gives "Service cannot be installed."
STRING ServiceResultText(const char *command, int success, int german) {
    const char *word = "<null>";
    for (const COMMANDWORD &c : kCommandWords)
        if (command && STRING(command).Equals(c.Command))
            word = german ? c.German : c.English;
    STRING text;
    if (german)
        text = STRING(success ? "Service wurde erfolgreich *." : "Service konnte nicht * werden.");
    else
        text = STRING(success ? "Service * sucessfully." : "Service cannot be *.");
    text.Replace("*", word, TRUE);
    return text;
}

// ---- the dialog's buttons ---------------------------------------------------------------

const char *ServiceGermanButtonText(int id) {
    switch (id) {
    case SERVICEDLG_INSTALL: return "Installieren";
    case SERVICEDLG_UNINSTALL: return "Deinstallieren";
    case SERVICEDLG_START: return "Starten";
    case SERVICEDLG_STOP: return "Stoppen";
    case SERVICEDLG_DONE: return "Fertig";
    case SERVICEDLG_HELP: return "Hilfe";
    default: return NULL;
    }
}

// The values stand in the order Install, Uninstall, Start, Stop. A running service can only be
// stopped, so Uninstall comes on once it has stopped. After Start the pending state keeps {0, 1,
// 1, 0} until RUNNING gives {0, 0, 0, 1}. An unknown state turns all four on, so that no command
// is blocked.
SERVICEBUTTONS ServiceButtonsForState(int state, SERVICEBUTTONS before) {
    switch (state) {
    case SERVICESTATE_NONE: return SERVICEBUTTONS{1, 0, 0, 0};
    case SERVICESTATE_STOPPED: return SERVICEBUTTONS{0, 1, 1, 0};
    case SERVICESTATE_RUNNING: return SERVICEBUTTONS{0, 0, 0, 1};
    case SERVICESTATE_PAUSED: return SERVICEBUTTONS{0, 0, 1, 1};
    case SERVICESTATE_START_PENDING:
    case SERVICESTATE_STOP_PENDING:
    case SERVICESTATE_CONTINUE_PENDING:
    case SERVICESTATE_PAUSE_PENDING: return before;
    default: return SERVICEBUTTONS{1, 1, 1, 1};
    }
}

// ---- help and working folder -----------------------------------------------------------

int ServiceHelpFile(const STRING &apphelp, int german, STRING *file, int *html, SERVICEFILEEXISTS exists) {
    STRING name = apphelp.Token(0, "|", STRINGTOKEN_EMPTYTEXT);
    if (name.IsEmpty())
        return 0;
    // Compared with case and over the whole name, folders included; a name with "english" in it is
    // taken unchanged, also when german is set.
    if (!strstr(name.Buffer, "english"))
        name.Append(german ? "german.chm" : "english.chm");
    int found = exists && exists(name.Buffer);
    // The length test keeps Truncate from getting a negative length.
    if (!found && name.StrLen >= 3) {
        name.Truncate(name.StrLen - 3);
        name.Append("hlp");
    }
    if (file)
        *file = name;
    if (html)
        *html = found ? 1 : 0;
    return 1;
}

unsigned int ServiceHelpTopic(const STRING &apphelp) {
    // The part behind the bar: "setup_|12" gives topic 12, "setup_" alone gives 0.
    STRING topic = apphelp.Token(1, "|", STRINGTOKEN_EMPTYTEXT);
    return topic.IsEmpty() ? 0u : (unsigned int)topic.ToULong();
}

static int EndsWithNoCase(const STRING &text, const char *end) {
    int n = (int)strlen(end);
    // The length is tested first, so Right is never asked for more characters than the text has.
    return text.Buffer && text.StrLen >= n && text.Right(n).Equals(end);
}

STRING ServiceWorkFolder(const STRING &folder, SERVICEFILEEXISTS exists) {
    STRING result(folder.Buffer ? folder.Buffer : "");
    // For "C:\app\Debug" this tests "C:\app\Debug\..\main.cpp", that is "C:\app\main.cpp": a
    // source file beside the folder marks a build tree, and the result is "C:\app". Without it a
    // folder that just happens to be called Debug is kept.
    STRING source = result + "\\..\\main.cpp";
    int hasmain = exists && exists(source.Buffer);
    // 6 and 8 are the lengths of "\Debug" and "\Release" with their backslash and must change with
    // the names. At most one of them is cut off: "C:\app\Release\Debug" becomes "C:\app\Release".
    if (EndsWithNoCase(result, "\\Debug") && hasmain)
        result.Truncate(result.StrLen - 6);
    else if (EndsWithNoCase(result, "\\Release") && hasmain)
        result.Truncate(result.StrLen - 8);
    return result;
}
