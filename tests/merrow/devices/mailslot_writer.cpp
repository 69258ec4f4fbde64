// Another process for the mailslot device's tests: writes each argument after
// the slot name as one message into that slot, with the system's calls only.
// Exit code 0 when every message was written, 2 on bad arguments, 3 when the
// slot cannot be opened, 4 when a write fails.
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: mailslot_writer slotname message...\n");
        return 2;
    }
    HANDLE h = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot open %s: %lu\n", argv[1], (unsigned long)GetLastError());
        return 3;
    }
    int rc = 0;
    for (int i = 2; i < argc && rc == 0; i++) {
        DWORD length = (DWORD)strlen(argv[i]);
        DWORD written = 0;
        if (!WriteFile(h, argv[i], length, &written, NULL) || written != length) {
            fprintf(stderr, "write %d failed: %lu\n", i - 1, (unsigned long)GetLastError());
            rc = 4;
        }
    }
    CloseHandle(h);
    return rc;
}
