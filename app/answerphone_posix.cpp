// The answering machine's PC playback on the host: there is no wave-out device.
#include "app/answerphone.h"

ANSWERPHONEPCOUT *ANSWERPHONEPCOUT::Open(int) { return NULL; }
