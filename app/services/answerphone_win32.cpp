// The answering machine's PC playback: the default wave-out device.
#include <windows.h>

#include "app/services/answerphone.h"
#include "merrow/devices/soundblaster.h"

namespace {

class SOUNDBLASTEROUT : public ANSWERPHONEPCOUT {
public:
    SoundBlaster Device;
    ~SOUNDBLASTEROUT() override { Device.PlayStop(); }
    void Play(const BASESOUND &sound) override { Device.PlayData(sound, 0, 0); }
};

}  // namespace

ANSWERPHONEPCOUT *ANSWERPHONEPCOUT::Open(int rate) {
    SOUNDBLASTEROUT *out = new SOUNDBLASTEROUT;
    if (!out->Device.PlayStart(rate, NULL, NULL, -1)) {
        delete out;
        return NULL;
    }
    return out;
}

// The remote events' sound on the PC and the shell's "open".
int ANSWERPHONE::SystemPlaySound(const char *file) { return OSYS::PlaySound(file, 0); }

int ANSWERPHONE::SystemShellExecute(void *owner, const char *program, const char *workdir) {
    return OSYS::ShellExecuteRun(owner, program, NULL, workdir);
}
