// The program's help: one process-wide HELPFILE that knows the help file
// (HTML Help or WinHelp), the topics the file has (its topic list beside it),
// shows the contents, the topic of a numeric id (a dialog's template id or a
// control's id) and the topic of a window or of its nearest parent that has
// one, and lets HTML Help see the messages of the program's loops.
//
// The topic list is the help file's name with "ids" appended (no dot), or
// "cnt" when that does not exist; each line gives one topic: the first
// blank-separated word after the first "=" (of the whole line without one).
//
// The system's side goes through HELPFILESYSTEM: HTML Help (HtmlHelpA of
// "hhctrl.ocx", loaded on first use), WinHelpA, and the id and parent of a
// window. Tests replace it (UseSystem) and record what would be shown.
//
// Platform-neutral: no system headers (the system's side is in
// helpfile_win32.cpp and helpfile_posix.cpp).
#pragma once

#include <stdint.h>

#include "merrow/base/stringarray.h"
#include "merrow/base/strings.h"

// HTML Help commands.
#define HELPFILE_HH_DISPLAY_TOPIC        0x00
#define HELPFILE_HH_DISPLAY_TOC          0x01
#define HELPFILE_HH_INITIALIZE           0x1C
#define HELPFILE_HH_UNINITIALIZE         0x1D
#define HELPFILE_HH_PRETRANSLATEMESSAGE  0xFD
// WinHelp commands.
#define HELPFILE_HELP_CONTEXT  1
#define HELPFILE_HELP_QUIT     2
#define HELPFILE_HELP_CONTENTS 3
#define HELPFILE_HELP_FINDER   11

// The longest line of a topic list that is read; the rest of a longer line
// is dropped.
#define HELPFILE_MAXLINE 511

// The most topic id mappings (HELPFILE::AddMapping).
#define HELPFILE_MAXMAPPINGS 128

struct HELPFILESYSTEM {
    // HTML Help: owner window, file or topic address (may be NULL), command,
    // data. Returns the help window; for HH_PRETRANSLATEMESSAGE non-NULL when
    // the message was taken. NULL when HTML Help can't be loaded.
    void *(*HtmlHelp)(void *owner, const char *file, unsigned int command, uintptr_t data);
    // WinHelp: owner window, file, command, data; the system's result.
    int (*WinHelp)(void *owner, const char *file, unsigned int command, uintptr_t data);
    // The window's id (its GWLP_ID word) and its parent (NULL: none).
    int (*WindowId)(void *window);
    void *(*ParentWindow)(void *window);
};

class HELPFILE {
public:
    int Html;              // 1: an HTML Help file; 0: a WinHelp file
    uint32_t Cookie;       // what HTML Help gave at initialisation
    void *hHelpWindow;     // the help window of the last topic shown
    void *hOwner;          // owner of the help windows (the main window); NULL until set
    STRINGARRAY Topics;    // the topics of the file
    STRING File;           // the help file in use (the copy in TEMP when one was made)
    STRING DefaultTopic;   // decimal id shown when no window's topic is found; "-1": none

    // The process-wide object, made on first use; Release (run by the
    // application frame at exit) deletes it.
    static HELPFILE *Instance();
    // The process-wide object when one was made, else NULL.
    static HELPFILE *Existing();
    static void Release();

    HELPFILE();
    ~HELPFILE();

    // Sets the file (NULL changes nothing) and its kind, initialises HTML
    // Help for an HTML file, appends the topics of its list and, for an HTML
    // file on a network drive, uses a copy in the TEMP folder.
    void SetFilename(const char *file, int html);
    int HasFile() const { return File.NotEmpty(); }
    void SetOwner(void *owner) { hOwner = owner; }
    void SetDefaultTopic(int id);

    // The contents (WinHelp: the finder with the flag).
    int ShowContents(int finder);
    // 1 when the id's topic exists and was shown, else 0.
    int ShowTopic(unsigned int id);
    // Shows the topic of to whenever from is asked for; a mapping of from
    // already there is replaced. At most HELPFILE_MAXMAPPINGS (reported).
    int AddMapping(unsigned int from, unsigned int to);
    // Tries the window, then its parents; 1 when a topic was shown.
    int ShowTopicForWindow(void *window);
    // Non-zero when HTML Help took the message (a MSG of the system).
    int PreTranslateMessage(void *msg);

    // The topic of one line of a topic list into topic; 1 when the line has one.
    static int ParseTopicLine(const char *line, STRING &topic);
    // Appends the topics of the list beside the help file to topics; the
    // number of topics appended, -1 when no list can be opened (reported).
    static int ReadTopicList(const char *helpfile, STRINGARRAY &topics);

    // Replaces the system's side (NULL: the system's own); returns the one
    // used before.
    static const HELPFILESYSTEM *UseSystem(const HELPFILESYSTEM *system);
    // The system's own side (helpfile_win32.cpp, helpfile_posix.cpp).
    static const HELPFILESYSTEM *SystemFunctions();

private:
    // Registers and removes the object's message hook with the platform
    // (helpfile_win32.cpp: the window seams' PreTranslateMessage).
    static void PlatformStarted();
    static void PlatformEnded();
    const HELPFILESYSTEM *System() const;
    int HtmlStarted;       // HTML Help was initialised by this object
    struct MAPPING {
        unsigned int From, To;
    };
    MAPPING Mappings[HELPFILE_MAXMAPPINGS];
    int NumMappings;

    HELPFILE(const HELPFILE &);
    HELPFILE &operator=(const HELPFILE &);
};
