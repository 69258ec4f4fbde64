// The line simulator's scenario language on arbitrary lines: every line is
// answered with OK or ERR, no duration or count makes it allocate beyond
// its bounds (the run's memory limit catches that), and its trace stays
// bounded. Lines that name files outside the media folder, or that write
// files, are left out: the harness runs on the machine's own files. The
// clock stays stopped: a wait for a listener or the end of a call only looks.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "fuzzhooks.h"
#include "linesimcore.h"
#include "media.h"

namespace {

// A WAV file and an SFF document that scenario lines may name.
void MakeMedia() {
    static bool done = false;
    if (done)
        return;
    done = true;
    mkdir("media", 0777);
    std::vector<int16_t> samples;
    linesim::AppendTone(samples, 425, 0, 50, 8000);
    std::vector<uint8_t> wav = linesim::MakePcmWav(samples);
    FuzzWriteFile("media/a.wav", wav.data(), wav.size());
    static const uint8_t sff[] = {'S', 'f', 'f', 'f', 1, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  254, 16, 1, 0, 0, 0, 0xC0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  1, 0x35, 253, 254, 0};
    FuzzWriteFile("media/a.sff", sff, sizeof(sff));
}

bool Contains(const std::string &line, const char *word) {
    std::string lower;
    for (char c : line)
        lower += (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    return lower.find(word) != std::string::npos;
}

// Lines the harness leaves out (see above), and the clock's real time: the
// harness keeps it stopped, so that a wait only looks.
bool LeftOut(const std::string &line) {
    return line.find_first_of("/\\:") != std::string::npos || Contains(line, "save") || Contains(line, "record") ||
           (Contains(line, "time") && Contains(line, "real"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > (1 << 16))
        return 0;
    MakeMedia();
    linesim::Core core;
    core.SetBaseFolder("media");
    core.Command("time manual");
    std::string text((const char *)data, size);
    size_t at = 0;
    int lines = 0;
    while (at <= text.size() && lines < 256) {
        size_t lf = text.find('\n', at);
        std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
        at = lf == std::string::npos ? text.size() + 1 : lf + 1;
        lines++;
        if (LeftOut(line))
            continue;
        std::string answer = core.Command(line);
        FUZZ_CHECK(answer.compare(0, 2, "OK") == 0 || answer.compare(0, 4, "ERR ") == 0, "answer '%s' to '%s'",
                   answer.substr(0, 80).c_str(), line.substr(0, 80).c_str());
    }
    FUZZ_CHECK(core.TakeTrace().size() <= 5u * 1024 * 1024, "the trace grows without bound");
    return 0;
}
