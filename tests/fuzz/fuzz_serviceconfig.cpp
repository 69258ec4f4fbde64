// The service program's configuration ("service.cfg") on arbitrary files:
// the key rules, the help file and topic of AppHelp, the notice text with
// AppName put in and the working folder of a folder text. Every result is
// checked against what the rule promises.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzhooks.h"
#include "setup/service/servicelogic.h"

namespace {
int NothingExists(const char *) { return 0; }
int EverythingExists(const char *) { return 1; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    HASH config((const char *)data, (int)size);
    int valid = ServiceConfigValid(config);
    STRING winclass = ServiceConfigValue(config, "AppWinClass");
    if (valid && !strstr(winclass.Buffer, "Arvex"))
        abort();

    STRING apphelp = ServiceConfigValue(config, "AppHelp");
    for (int german = 0; german < 2; german++) {
        for (SERVICEFILEEXISTS exists : {NothingExists, EverythingExists}) {
            STRING file("");
            int html = -1;
            if (ServiceHelpFile(apphelp, german, &file, &html, exists)) {
                if (file.IsEmpty() || html != (exists == EverythingExists ? 1 : 0))
                    abort();
                if (!html && (file.StrLen < 3 || strcmp(file.Buffer + file.StrLen - 3, "hlp") != 0))
                    abort();
            }
        }
    }
    ServiceHelpTopic(apphelp);

    STRING name = ServiceConfigValue(config, "AppName");
    STRING notice = ServiceNoticeText(name, 0);
    if (!name.Find("$PROGNAME") && notice.Find("$PROGNAME"))
        abort();
    ServiceVistaText(name, 1, 1);
    ServiceOldWindowsText(name, 0);

    STRING folder = ServiceConfigValue(config, "AppExe");
    STRING work = ServiceWorkFolder(folder, EverythingExists);
    if (work.StrLen > folder.StrLen || memcmp(work.Buffer, folder.Buffer, work.StrLen) != 0)
        abort();
    return 0;
}
