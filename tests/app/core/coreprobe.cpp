// Starts the application core in the folder given as the first argument
// (the work folder and the program folder both) and ends the process at once
// after the start, without any further step: what the start wrote is all
// that the next start finds.
//
// "coreprobe --wait-for <file>" is a program that does not end by itself: it
// waits until the file exists (at most two minutes), then ends with 0. The
// caller lookup's tests start it as the secondary caller file's program.
#include <stdio.h>
#include <string.h>

#include "app/core/appcore.h"

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "--wait-for") == 0) {
        for (int i = 0; i < 1200 && !FILENAME(argv[2]).Exists(); i++)
            OSYS::Sleep(100);
        return 0;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: coreprobe <work folder> | coreprobe --wait-for <file>\n");
        return 2;
    }
    gFilesDir = STRING(argv[1]);
    APPCORE *core = new APPCORE();
    core->ProgramFolder = STRING(argv[1]);
    core->Start();
    printf("callers %d targets %d calls %d\n", core->Callers.GetItemCount(), core->Targets.GetItemCount(),
           core->CallList.GetItemCount());
    fflush(stdout);
    OSYS::ExitProcess(7);
    return 1;
}
