// The copy step of the installation: what it writes besides the files, as
// texts, so that the rules hold the same everywhere and can be checked
// without Windows.
//
//   file types      the open command of a registered class (the program in
//                   double quotes with its folder) and the edit command
//   installed files the list of extracted members the uninstall removes
//   progress        the bar's position from uncompressed bytes
//   uninstall entry every value of the key under ...\Uninstall\<IniKey>
//
// The step itself (the worker, the service, the archives, the registry) is
// SETUP::CopyStep and SETUP::ActualCopy (setupcopy_win32.cpp).
//
// Platform-neutral: no system headers.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "merrow/base/hash.h"
#include "merrow/base/strings.h"

// Texts of the setup language modules used by the copy step.
#define IDS_SETUP_COPYING      2909   // the page's status while copying
#define IDS_SETUP_COPYDONE     2911   // the page's status when the copy is complete
#define IDS_SETUP_EXTRACTFAIL  2988   // $FILE could not be extracted: retry? ($PROGRAM)

// The copy page's controls: the status text and the placeholder whose place
// the progress bar takes.
#define SETUP_IDC_COPYSTATUS   201
#define SETUP_IDC_COPYPROGRESS 901

// The archives, relative to the current folder (the install medium).
#define SETUP_MAINARCHIVE   "setup.fil"
#define SETUP_CUSTOMARCHIVE "custom.fil"
// The lists of custom.fil: nothing in it is protected or asked about.
#define SETUP_NOLIST "<NULL>"
// Members of this name (its last characters, any case) only make their
// folder: they are deleted at once and not listed.
#define SETUP_DUMMYMEMBER "dummy.tmp"

// The service program in the install folder, its switches and the title of
// its console window.
#define SETUP_SERVICEPROGRAM "service.exe"
#define SETUP_SERVICETITLE   "Arvex Service-Control"

// The uninstall entries' key below HKEY_LOCAL_MACHINE.
#define SETUP_UNINSTALLKEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
// The maker's web address, as the main program's language modules carry it.
#define SETUP_MAKERURL "https://www.arvex.example/ondel/"

namespace SETUP {

// The open command of a file type: base (the install folder with its
// trailing "\") and the command, the program part in double quotes. The
// program part runs up to and including the first ".exe" (any case) that
// ends a word; without one the whole command is the program. The rest
// (arguments such as "%1") follows unchanged.
STRING OpenCommandLine(const char *base, const char *command);
// The edit command of a file type with "{textedit}".
const char *EditCommandLine();

// 1 when the member only makes its folder ("dummy.tmp" at its end, any case).
int IsDummyMember(const char *name);
// Appends a member to the installed-file list ("|" between names).
void AppendInstalledFile(STRING &list, const char *name);

// The bar's position after done of total bytes: 0 to 100, by 64-bit
// arithmetic; 100 when the total is 0 or less.
int ProgressPercent(int64_t done, int64_t total);

// The uninstall command: "<folder>\Setup.exe" -remove "<key>".
STRING UninstallString(const char *folder, const char *inikey);

// The values of the uninstall entry, in the order they are written: every
// one a text. The setup.cfg keys are read through ReadCfg (defaults stored);
// UninstallFirewall only when cfg has AddToFirewall, UninstallEmail only
// when cfg has UninstallEmail and it holds ";". rootclasses loses a final
// "|".
std::vector<std::pair<std::string, std::string>> UninstallValues(HASH &cfg, const char *folder,
                                                                  const char *files, const char *rootclasses);

} // namespace SETUP
