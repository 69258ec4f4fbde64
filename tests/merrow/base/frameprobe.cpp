// A windowed program on the application frame, started by test_frame_win32.
// Its main function loads the language module "frameprobe<language>.dll"
// (unless /NOLANGUAGE is given), writes the start banner and then a report of
// what the frame handed it into the file named by the environment variable
// FRAMEPROBE_REPORT (taken from the environment array): the processed
// arguments, the language before and after loading, the folders, the program
// name, string 1 of the language module, the milliseconds since the frame
// started its clock and the log state. The releases it registers with the
// frame add their names to the report at exit. It returns the value of
// /EXITCODE.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/arvexargs.h"
#include "merrow/base/osys.h"

namespace {

const char *FindReportPath(char **envp) {
    static const char kName[] = "FRAMEPROBE_REPORT=";
    for (char **e = envp; e && *e; e++)
        if (strncmp(*e, kName, sizeof(kName) - 1) == 0)
            return *e + sizeof(kName) - 1;
    return NULL;
}

char gReportPath[MAX_PATH + 1];

// The frame's releases at exit append their names to the report.
void NoteRelease(const char *name) {
    FILE *f = gReportPath[0] ? fopen(gReportPath, "ab") : NULL;
    if (f) {
        fprintf(f, "release=%s\n", name);
        fclose(f);
    }
}
void ReleaseClipboard() { NoteRelease("clipboard"); }
void ReleaseHelpfile() { NoteRelease("helpfile"); }
void ReleaseReserve() { NoteRelease("reserve"); }

// ARVEXAPP::IsMainThread asked on a thread of its own: 1 or 0, -1 when the
// thread could not run.
DWORD WINAPI AskIsMainThread(void *result) {
    *(int *)result = ARVEXAPP::IsMainThread() ? 1 : 0;
    return 0;
}
int OtherThreadIsMain() {
    int result = -1;
    HANDLE thread = CreateThread(NULL, 0, AskIsMainThread, &result, 0, NULL);
    if (!thread)
        return -1;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return result;
}

int ProbeMain(int argc, char **argv, char **envp) {
    long long elapsed = GetElapsedMilliseconds(0);
    int localebefore = gLocale;
    char namebefore[128];
    snprintf(namebefore, sizeof(namebefore), "%s", ARVEXAPP::GetProgramName());

    if (!TestArg("NOLANGUAGE"))
        ARVEXAPP::LoadLanguageDll(argv[0], "frameprobe", "1.23", NULL);
    ARVEXAPP::StartBanner("Frame probe", "1.23", "probe build");

    STRING resource;
    OSYS::GetStringFromResource(resource, 1);
    char current[MAX_PATH + 1] = "";
    GetCurrentDirectoryA(sizeof(current), current);

    const char *reportpath = FindReportPath(envp);
    FILE *f = reportpath ? fopen(reportpath, "wb") : NULL;
    if (f) {
        fprintf(f, "argc=%d\n", argc);
        for (int i = 0; i < argc; i++)
            fprintf(f, "arg=%s\n", argv[i]);
        fprintf(f, "argvnull=%d\n", argv[argc] == NULL ? 1 : 0);
        fprintf(f, "localebefore=%d\n", localebefore);
        fprintf(f, "locale=%d\n", gLocale);
        fprintf(f, "cwd=%s\n", current);
        fprintf(f, "workdir=%s\n", gWorkDir.Buffer ? gWorkDir.Buffer : "");
        fprintf(f, "programfolder=%s\n", ARVEXAPP::ProgramFolder());
        fprintf(f, "namebefore=%s\n", namebefore);
        fprintf(f, "name=%s\n", ARVEXAPP::GetProgramName());
        fprintf(f, "version=%s\n", ARVEXAPP::GetProgramVersion());
        fprintf(f, "service=%d\n", ARVEXAPP::IsServiceProgram());
        fprintf(f, "resource=%s\n", resource.Buffer ? resource.Buffer : "");
        fprintf(f, "elapsed=%lld\n", elapsed);
        fprintf(f, "mainthread=%d\n", ARVEXAPP::IsMainThread() ? 1 : 0);
        fprintf(f, "otherthread=%d\n", OtherThreadIsMain());
        fprintf(f, "logswitches=%s\n", ARVEXAPP::LogSwitches().Buffer);
        fprintf(f, "logging=%d\n", LogitGetState()->LoggingOn);
        fprintf(f, "logfile=%s\n", LogitGetState()->FileName);
        fclose(f);
        snprintf(gReportPath, sizeof(gReportPath), "%s", reportpath);
    }
    ARVEXAPP::SetExitRelease(ARVEXAPP_RELEASE_HELPFILE, ReleaseHelpfile);
    ARVEXAPP::SetExitRelease(ARVEXAPP_RELEASE_CRASHRESERVE, ReleaseReserve);
    ARVEXAPP::SetExitRelease(ARVEXAPP_RELEASE_CLIPBOARD, ReleaseClipboard);
    return GetArgValue("EXITCODE", 0).ToInt();
}

} // namespace

ARVEXAPP_MAIN(ProbeMain);
