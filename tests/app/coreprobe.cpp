// Starts the application core in the folder given as the first argument
// (the work folder and the program folder both) and ends the process at once
// after the start, without any further step: what the start wrote is all
// that the next start finds.
#include <stdio.h>

#include "app/appcore.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: coreprobe <work folder>\n");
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
