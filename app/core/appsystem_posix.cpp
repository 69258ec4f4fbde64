// The core's seams in the native host build, which has no language module,
// no telephony and no system data protection. It serves the tests only; the
// program itself runs on Windows (appsystem_win32.cpp).
#include "app/core/appcore.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "merrow/base/arvex.h"
#include "merrow/base/md5.h"

extern char **environ;

namespace {

// Stand-in for the system's data protection: the secret is mixed with a
// key stream drawn from this computer's name and carries a check value, so
// the file never shows it in the clear and sealed bytes of another computer
// (or any other bytes) do not open. It is an obfuscation, not a protection
// against someone who reads this source: the Windows build uses the
// system's data protection instead.
const char kSealMark[] = "ONDELHOSTSEAL1";
const int kSealMarkLength = (int)sizeof(kSealMark) - 1;
const int kTagLength = 16;

STRING SealKey() {
    STRING key("ondel-host-seal:");
    key.AppendString(OSYS::GetComputerName());
    return key;
}

// The key stream's block n: MD5 of the key and the block number.
void StreamBlock(const STRING &key, unsigned int n, unsigned char out[16]) {
    MD5CONTEXT c;
    MD5Init(&c);
    MD5Update(&c, (const unsigned char *)key.Buffer, (unsigned int)key.StrLen);
    unsigned char number[4] = {(unsigned char)n, (unsigned char)(n >> 8), (unsigned char)(n >> 16),
                               (unsigned char)(n >> 24)};
    MD5Update(&c, number, 4);
    MD5Final(out, &c);
}

void Mix(const STRING &key, const unsigned char *in, unsigned char *out, int length) {
    unsigned char block[16];
    for (int i = 0; i < length; i++) {
        if (i % 16 == 0)
            StreamBlock(key, (unsigned int)(i / 16), block);
        out[i] = (unsigned char)(in[i] ^ block[i % 16]);
    }
}

void Tag(const STRING &key, const unsigned char *clear, int length, unsigned char out[16]) {
    MD5CONTEXT c;
    MD5Init(&c);
    MD5Update(&c, (const unsigned char *)"tag:", 4);
    MD5Update(&c, (const unsigned char *)key.Buffer, (unsigned int)key.StrLen);
    MD5Update(&c, clear, (unsigned int)length);
    MD5Final(out, &c);
}

class HOSTSYSTEM : public APPSYSTEM {
public:
    int GetWindowsVersion() override { return OSYS::GetWindowsVersion(); }
    // The classic tooltip colours: black on light yellow.
    unsigned long GetSysColor(int index) override { return index == APP_COLOR_INFOBK ? 0xE1FFFFul : 0ul; }
    int GetScreenDpiY() override { return 96; }
    int GetLocation(STRING &, STRING &) override { return 0; }

    int ProtectSecret(const STRING &clear, STRING &sealed) override {
        STRING key = SealKey();
        int length = clear.Buffer ? clear.StrLen : 0;
        const unsigned char *in = (const unsigned char *)(clear.Buffer ? clear.Buffer : "");
        STRING out;
        out.Make(kSealMarkLength + kTagLength + length);
        unsigned char *p = (unsigned char *)out.Buffer;
        memcpy(p, kSealMark, (size_t)kSealMarkLength);
        Tag(key, in, length, p + kSealMarkLength);
        Mix(key, in, p + kSealMarkLength + kTagLength, length);
        sealed = out;
        return 1;
    }

    int UnprotectSecret(const STRING &sealed, STRING &clear) override {
        if (!sealed.Buffer || sealed.StrLen < kSealMarkLength + kTagLength ||
            memcmp(sealed.Buffer, kSealMark, (size_t)kSealMarkLength) != 0)
            return 0;
        STRING key = SealKey();
        int length = sealed.StrLen - kSealMarkLength - kTagLength;
        const unsigned char *p = (const unsigned char *)sealed.Buffer;
        STRING out;
        out.Make(length);
        out.EnsureBuffer();
        Mix(key, p + kSealMarkLength + kTagLength, (unsigned char *)out.Buffer, length);
        unsigned char tag[16];
        Tag(key, (const unsigned char *)out.Buffer, length, tag);
        if (memcmp(tag, p + kSealMarkLength, (size_t)kTagLength) != 0)
            return 0;
        clear = out;
        return 1;
    }
};

// The words of a command line: blanks separate them, double quotes hold
// blanks inside one word.
void SplitWords(const char *text, std::vector<std::string> &words) {
    std::string word;
    bool inword = false, quoted = false;
    for (const char *p = text ? text : ""; *p; p++) {
        if (*p == '"') {
            quoted = !quoted;
            inword = true;
        } else if (*p == ' ' && !quoted) {
            if (inword)
                words.push_back(word);
            word.clear();
            inword = false;
        } else {
            word += *p;
            inword = true;
        }
    }
    if (inword)
        words.push_back(word);
}

} // namespace

// ---- programs and sounds on the host --------------------------------------------------------

// The program is started directly (no shell), its arguments split at blanks.
// Minimised and hidden mean nothing here. A program not waited for is
// reaped by nobody until the process ends (the host build serves tests).
int APPSYSTEM::StartProgram(const char *program, const char *arguments, const char *title, int flags, int waitms) {
    (void)title;
    (void)flags;
    if (!program || !program[0])
        return APP_PROGRAM_NOTSTARTED;
    // An unquoted program is one word, blanks and all; a quoted one is a
    // command line that may hold arguments behind the quotes.
    std::vector<std::string> words;
    if (program[0] == '"')
        SplitWords(program, words);
    else
        words.push_back(program);
    SplitWords(arguments, words);
    if (words.empty())
        return APP_PROGRAM_NOTSTARTED;
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(&w[0]);
    argv.push_back(NULL);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], NULL, NULL, argv.data(), environ);
    if (rc != 0) {
        LogitPrint("APPSYSTEM::StartProgram %s not started: %s\n", argv[0], strerror(rc));
        return APP_PROGRAM_NOTSTARTED;
    }
    if (waitms == 0)
        return APP_PROGRAM_STARTED;
    int status = 0;
    if (waitms < 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return APP_PROGRAM_STARTED;
    }
    for (int waited = 0;; waited += 10) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return APP_PROGRAM_STARTED;
        if (waited >= waitms)
            return APP_PROGRAM_RUNNING;
        OSYS::Sleep(10);
    }
}

// The host has no sound device: the file is named in the log.
int APPSYSTEM::PlaySound(const char *file) {
    LogitPrint("APPSYSTEM::PlaySound %s: no sound device on the host\n", file ? file : "");
    return 0;
}

APPTEXTS *DefaultAppTexts() {
    static TEXTTABLE texts;
    return &texts;
}

APPSYSTEM *DefaultAppSystem() {
    static HOSTSYSTEM system;
    return &system;
}

// ---- the call event engine's system effects ----------------------------------------------------

// The host has no locale list separator: the fallback applies.
int APPSYSTEM::GetListSeparator(STRING &separator) {
    (void)separator;
    return 0;
}

void APPSYSTEM::WakeupHarddisk(const char *folder) {
    FILENAME file(folder ? folder : ".", "wakeup_harddisk.tmp");
    FILE *f = FILENAME::fsopen(file, "wb");
    if (f) {
        fputs("wakeup", f);
        fclose(f);
        file.Delete();
    }
}

void APPSYSTEM::WakeupScreensaver() {}

void APPSYSTEM::SetScrollLock(int state) { (void)state; }
