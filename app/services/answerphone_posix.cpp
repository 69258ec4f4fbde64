// The answering machine's PC side on the host: there is no wave-out device,
// no sound to play on the PC and no shell to open a document.
#include "app/services/answerphone.h"

#include "merrow/base/arvex.h"

ANSWERPHONEPCOUT *ANSWERPHONEPCOUT::Open(int) { return NULL; }

int ANSWERPHONE::SystemPlaySound(const char *file) {
    LogitPrint("ANSWERPHONE: no sound device to play %s\n", file ? file : "<null>");
    return 0;
}

int ANSWERPHONE::SystemShellExecute(void *, const char *program, const char *) {
    LogitPrint("ANSWERPHONE: no shell to open %s\n", program ? program : "<null>");
    return 0;
}
