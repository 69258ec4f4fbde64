// The program's help file: the topic list, the topic lookup and the commands
// handed to HTML Help or WinHelp through the system's side (HELPFILESYSTEM).
//
// Platform-neutral: no system headers.
#include "merrow/window/helpfile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"

#ifndef ARRAYMAX
// Works on real arrays only; for a pointer the division would not give the number of elements.
#define ARRAYMAX(a) ((int)(sizeof(a) / sizeof((a)[0])))
#endif

namespace {

HELPFILE *gInstance = NULL;
// NULL stands for the platform's own functions. System() resolves it at each call, so a
// replacement takes effect at once, also for an existing object.
const HELPFILESYSTEM *gSystem = NULL;

int IsBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

// ---- process-wide object ----------------------------------------------------------

HELPFILE *HELPFILE::Instance() {
    // The object is stored before the platform hook is set, because the hook finds it through
    // Existing(). After a Release the next call makes a fresh object and registers again.
    if (!gInstance) {
        gInstance = new HELPFILE();
        ARVEXAPP::SetExitRelease(ARVEXAPP_RELEASE_HELPFILE, &HELPFILE::Release);
        PlatformStarted();
    }
    return gInstance;
}

HELPFILE *HELPFILE::Existing() { return gInstance; }

void HELPFILE::Release() {
    HELPFILE *h = gInstance;
    if (!h)
        return;
    // The hook goes first and the pointer is cleared before the delete, so no message can reach an
    // object that is being destroyed.
    PlatformEnded();
    gInstance = NULL;
    delete h;
}

// The returned value may be NULL; passing it back later restores the platform's own functions.
const HELPFILESYSTEM *HELPFILE::UseSystem(const HELPFILESYSTEM *system) {
    const HELPFILESYSTEM *old = gSystem;
    gSystem = system;
    return old;
}

const HELPFILESYSTEM *HELPFILE::System() const { return gSystem ? gSystem : SystemFunctions(); }

// ---- object -------------------------------------------------------------------------

HELPFILE::HELPFILE()
    : Html(0), Cookie(0), hHelpWindow(NULL), hOwner(NULL), Topics(64), File(), DefaultTopic("-1"),
      HtmlStarted(0), NumMappings(0) {
    LogitPrint("HELPFILE::HELPFILE\n");
    LogitPrint("HELPFILE::HELPFILE done\n");
}

HELPFILE::~HELPFILE() {
    LogitPrint("HELPFILE::~HELPFILE\n");
    // The destructor still calls the system's side, so a replacement set by UseSystem must outlive
    // the object or be taken back before.
    const HELPFILESYSTEM *sys = System();
    if (Html) {
        if (HtmlStarted)
            sys->HtmlHelp(NULL, NULL, HELPFILE_HH_UNINITIALIZE, (uintptr_t)Cookie);
    } else if (HasFile()) {
        // WinHelp is only told to quit for a file it may have shown.
        sys->WinHelp(hOwner, File.Buffer, HELPFILE_HELP_QUIT, 0);
    }
    LogitPrint("HELPFILE::~HELPFILE done\n");
}

void HELPFILE::SetDefaultTopic(int id) { DefaultTopic.Printf("%d", id); }

void HELPFILE::SetFilename(const char *file, int html) {
    LogitPrint("HELPFILE::SetFilename %s (html= %d)\n", file ? file : "<NULL>", html);
    if (file) {
        Html = html ? 1 : 0;
        if (Html) {
            // HTML Help writes its cookie through the pointer passed as data; the destructor hands
            // the same value back to end the session.
            uint32_t cookie = 0;
            System()->HtmlHelp(NULL, NULL, HELPFILE_HH_INITIALIZE, (uintptr_t)&cookie);
            Cookie = cookie;
            HtmlStarted = 1;
        }
        File = STRING(file, 1252);
        // The list is looked for beside the original file and must be read with that name: only
        // the help file itself is copied to TEMP below, not its list.
        ReadTopicList(file, Topics);

        FILENAME path(file);
        // HTML Help by default does not show the topics of a file opened from a network path,
        // hence the local copy. If TEMP is missing or the copy fails, File keeps the network path.
        if (Html && path.IsOnNetwork()) {
            char temp[1024];
            const char *folder = OSYS::GetEnv("TEMP", temp, sizeof(temp));
            if (folder && folder[0] && FILENAME(folder).IsDirectory()) {
                LogitPrint("HELPFILE::SetFilename file is on network\n");
                FILENAME copy(folder, path.GetFileName());
                if (path.Copy(copy, 1)) {
                    File = copy.Path;
                    LogitPrint("HELPFILE::SetFilename copy to temp (%s) done\n", folder);
                }
            }
        }
    }
    LogitPrint("HELPFILE::SetFilename done, file is %s (html= %d)\n", File.Buffer ? File.Buffer : "", Html);
}

// The finder flag matters for WinHelp only; HTML Help shows its table of contents either way.
int HELPFILE::ShowContents(int finder) {
    const HELPFILESYSTEM *sys = System();
    if (Html) {
        hHelpWindow = sys->HtmlHelp(hOwner, File.Buffer, HELPFILE_HH_DISPLAY_TOC, 0);
        return hHelpWindow != NULL;
    }
    return sys->WinHelp(hOwner, File.Buffer, finder ? HELPFILE_HELP_FINDER : HELPFILE_HELP_CONTENTS, 0);
}

int HELPFILE::AddMapping(unsigned int from, unsigned int to) {
    // Looking for an existing entry first keeps from unique and lets a mapping be changed even
    // when the table is full.
    for (int i = 0; i < NumMappings; i++) {
        if (Mappings[i].From == from) {
            Mappings[i].To = to;
            return 1;
        }
    }
    ARVASSERT(this->NumMappings<ARRAYMAX(this->Mappings));
    if (NumMappings >= (int)ARRAYMAX(Mappings))
        return 0;
    Mappings[NumMappings].From = from;
    Mappings[NumMappings].To = to;
    NumMappings++;
    return 1;
}

// The id is mapped, looked up as decimal text in the topic list, and shown only if found there.
// The topic list must therefore hold the mapped id, not the one asked for.
int HELPFILE::ShowTopic(unsigned int id) {
    for (int i = 0; i < NumMappings; i++) {
        if (Mappings[i].From == id) {
            id = Mappings[i].To;
            // A mapping is applied once and not followed further: with 10 to 20 and 20 to 30,
            // asking for 10 shows 20.
            break;
        }
    }
    STRING topic;
    topic.Printf("%u", id);
    if (Topics.Find(topic.Buffer) < 0)
        return 0;
    const HELPFILESYSTEM *sys = System();
    if (Html) {
        STRING address;
        // For the file "tool.chm" and id 100 the address is "tool.chm::html/topic-100.html".
        address.Printf("%s::html/topic-%s.html", File.Buffer ? File.Buffer : "", topic.Buffer);
        hHelpWindow = sys->HtmlHelp(hOwner, address.Buffer, HELPFILE_HH_DISPLAY_TOPIC, 0);
    } else {
        sys->WinHelp(hOwner, File.Buffer, HELPFILE_HELP_CONTEXT, (uintptr_t)id);
    }
    return 1;
}

// Climbs from the window to its parents, so a control without a topic falls back to the dialog
// around it. Mappings apply at each step, as ShowTopic is asked every time.
int HELPFILE::ShowTopicForWindow(void *window) {
    const HELPFILESYSTEM *sys = System();
    // A parent chain is finite; the bound only guards against a system that
    // reports a cycle.
    for (int depth = 0; window && depth < 1000; depth++) {
        // A negative id turns into a large number: -1 is looked up as "4294967295" and normally
        // has no topic.
        if (ShowTopic((unsigned int)sys->WindowId(window)))
            return 1;
        window = sys->ParentWindow(window);
    }
    return 0;
}

int HELPFILE::PreTranslateMessage(void *msg) {
    // Only an HTML Help that this object started can have windows that want
    // the program's messages; without it the library is not even loaded.
    if (!HtmlStarted || !msg)
        return 0;
    return System()->HtmlHelp(NULL, NULL, HELPFILE_HH_PRETRANSLATEMESSAGE, (uintptr_t)msg) != NULL;
}

// ---- topic list -----------------------------------------------------------------------

int HELPFILE::ParseTopicLine(const char *line, STRING &topic) {
    topic = STRING("", 1252);
    if (!line)
        return 0;
    const char *eq = strchr(line, '=');
    const char *p = eq ? eq + 1 : line;
    while (IsBlank(*p))
        p++;
    const char *end = p;
    while (*end && !IsBlank(*end) && *end != '\r' && *end != '\n')
        end++;
    if (end == p)
        return 0;
    topic = STRING("", 1252);
    topic.Append(p, (int)(end - p));
    return 1;
}

// For "tool.hlp" this tries "tool.hlpids" and then "tool.hlpcnt". Existing entries of topics are
// kept.
int HELPFILE::ReadTopicList(const char *helpfile, STRINGARRAY &topics) {
    if (!helpfile)
        return -1;
    STRING name(helpfile, 1252);
    name.Append("ids");
    if (!FILENAME(name).Exists()) {
        name = STRING(helpfile, 1252);
        name.Append("cnt");
    }
    FILE *fhelpcnt = FILENAME::fsopen(FILENAME(name), "rb");
    if (!fhelpcnt) {
        // SetFilename ignores this result; with an empty topic list, ShowTopic then finds nothing
        // and returns 0.
        ARVASSERTINFO(fhelpcnt!=NULL, "%s", name.Buffer);
        return -1;
    }
    int added = 0;
    // The extra place is for the zero byte: length stops at 511, so line[511] is the last one
    // written.
    char line[HELPFILE_MAXLINE + 1];
    int length = 0;
    // An int, as getc's EOF must stay distinct from the byte 0xFF.
    int c;
    for (;;) {
        c = getc(fhelpcnt);
        if (c == EOF || c == '\n') {
            // A last line without "\n" is still parsed, while a file that ends in "\n" yields no
            // extra empty line.
            if (c == EOF && length == 0)
                break;
            // The file is read in binary mode, so the "\r" of a Windows line end is still there.
            while (length > 0 && line[length - 1] == '\r')
                length--;
            line[length] = 0;
            STRING topic;
            if (ParseTopicLine(line, topic) && topics.AddItem(topic) >= 0)
                added++;
            length = 0;
            if (c == EOF)
                break;
            continue;
        }
        // The part of a line beyond the longest one read is dropped.
        if (length < HELPFILE_MAXLINE)
            line[length++] = (char)c;
    }
    fclose(fhelpcnt);
    LogitPrint("HELPFILE::ReadTopicList %s: %d topics\n", name.Buffer, added);
    return added;
}
