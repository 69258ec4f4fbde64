// The crash dump handler's platform-neutral half: dump levels, file names,
// the question, the report page and the report server's setting.
#include "merrow/base/arvexcrash.h"

#include <stdio.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/base/strings.h"

namespace {

// Supplies the crash handler with its dump levels, file names, texts and report address, written
// into buffers that the caller owns. The program tag and user name are prepared first,
// CrashChooseDumpName then tries CrashDumpName with rising counters, and the name found goes into
// the question and the report page. The only state that changes is the report server's address,
// which SetCrashReportServer checks and stores and the handler reads when it builds the page.
const CRASHDUMPLEVEL kLevels[5] = {
    {"TINY", 0x000},  // normal
    {"MINI", 0x150},  // process and thread data, indirectly referenced memory, scanned memory
    {"ARVEX", 0x155}, // as MINI plus data segments and handle data
    {"MIDI", 0x325},  // data segments, handle data, unloaded modules, process and thread data,
                      // private read-write memory
    {"MAXI", 0x126},  // full memory, handle data, unloaded modules, process and thread data
};

// Holds the default address until a program sets its own, so a crash before that still has a
// server to name.
char gReportServer[ARVEX_CRASHSERVERSIZE] = ARVEX_CRASHREPORT_SERVER;

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - ('a' - 'A')) : c; }

int StartsWithNoCase(const char *text, const char *prefix) {
    for (; *prefix; text++, prefix++)
        if (UpperAscii(*text) != UpperAscii(*prefix))
            return 0;
    return 1;
}

// snprintf into out; 1 when the whole text fitted.
int Fits(int written, size_t size) { return written >= 0 && (size_t)written < size; }

} // namespace

const CRASHDUMPLEVEL &CrashDumpLevel(int level) {
    // The remainder keeps the sign of level, so negative levels are moved up by 5: 7 gives entry
    // 2, and -1 gives entry 4.
    int index = level % 5;
    if (index < 0)
        index += 5;
    return kLevels[index];
}

void CrashProgramTag(const char *name, const char *version, char *out, size_t size) {
    if (!out || size == 0)
        return;
    size_t o = 0;
    const char *parts[2] = {name ? name : "", version ? version : ""};
    // Name and version are joined without a separator. The bound leaves one byte for the
    // terminator, and a tag that is too long is cut without notice; dropped dots take no room.
    for (const char *part : parts)
        for (const char *p = part; *p && o + 1 < size; p++)
            if (*p != '.')
                out[o++] = UpperAscii(*p);
    out[o] = 0;
}

void CrashUserName(const char *user, char *out, size_t size) {
    if (!out || size == 0)
        return;
    size_t o = 0;
    // Only the blank is replaced, other characters pass unchanged; a long name is cut to fit and a
    // NULL user gives the empty text.
    for (const char *p = user ? user : ""; *p && o + 1 < size; p++)
        out[o++] = *p == ' ' ? '_' : *p;
    out[o] = 0;
}

int CrashDumpName(char *out, size_t size, const char *folder, const char *tag, const char *user, int counter,
                  const char *levelname) {
    if (!out || size == 0)
        return 0;
    const char *f = folder ? folder : "";
    size_t flen = strlen(f);
    const char *separator = (flen > 0 && f[flen - 1] == '\\') ? "" : "\\";
    // Stays empty for counter 0, so the first name carries no number.
    char number[16] = "";
    if (counter > 0)
        snprintf(number, sizeof(number), "%d", counter);
    int n = snprintf(out, size, "%s%sArvex.CrashInfo.%s.%s%s.%s.dmp", f, separator, tag ? tag : "",
                     user ? user : "", number, levelname ? levelname : "");
    // Room for ".gz" behind the name.
    if (!Fits(n, size) || (size_t)n + 3 >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

int CrashChooseDumpName(char *out, size_t size, const char *folder, const char *tag, const char *user,
                        const char *levelname, CRASHEXISTSFN exists) {
    // Tries up to 100 names. The number makes the name longer, so a name that fitted without a
    // counter can still fail later and give -1.
    for (int counter = 0; counter <= ARVEX_CRASHMAXCOUNTER; counter++) {
        if (!CrashDumpName(out, size, folder, tag, user, counter, levelname))
            return -1;
        // Without a check function the first name is taken as free.
        if (!exists)
            return counter;
        char gz[ARVEX_CRASHPATHSIZE];
        snprintf(gz, sizeof(gz), "%s.gz", out);
        // The compressed form is checked as well, because the plain dump is deleted after a
        // successful compression and its name alone would look free.
        if (!exists(out) && !exists(gz))
            return counter;
    }
    // Every name is taken: the last one is used again (out holds it).
    return ARVEX_CRASHMAXCOUNTER;
}

void CrashQuestionText(char *out, size_t size, int german, const char *tag, const char *dumpname,
                       const char *folder) {
    if (!out || size == 0)
        return;
    // The text uses single-byte characters, 0xF6 being the o umlaut in Latin-1. The literal is
    // split behind the second \xf6 because a hex escape takes in every hex digit that follows, and
    // "ff" would become part of it. A text longer than the buffer is cut.
    if (german)
        snprintf(out, size,
                 "Das Programm %s hat einen Fehler verursacht und muss beendet werden.\n\nSie k\xf6nnen eine "
                 "Datei mit Crash-Informationen erzeugen und diese dann\nper Web-Upload oder Email an Arvex "
                 "senden.\n\n Filename: %s\n (im Ordner '%s')\n\nWollen Sie die Crash-Informationen erzeugen und "
                 "an Arvex senden(zum Upload \xf6" "ffnet sich ein Web-Formular)?",
                 tag ? tag : "", dumpname ? dumpname : "", folder ? folder : "");
    else
        snprintf(out, size,
                 "The program %s has encountered an error and will be terminated.\n\nYou can choose to create a "
                 "file containing crash-debugging information,\nwhich you can then upload or email to Arvex.\n\n "
                 "Filename: %s\n (in folder '%s')\n\nDo you now want to create and send the crash-information (a "
                 "web browser will open with an upload form to send the file)?",
                 tag ? tag : "", dumpname ? dumpname : "", folder ? folder : "");
}

int CrashReportPage(char *out, size_t size, const char *server, const char *dumpname, int german) {
    if (!out || size == 0)
        return 0;
    int n = snprintf(out, size, "%s%s?dump=", server ? server : "", ARVEX_CRASHREPORT_PAGE);
    if (!Fits(n, size)) {
        out[0] = 0;
        return 0;
    }
    size_t o = (size_t)n;
    static const char hex[] = "0123456789ABCDEF";
    // Read as unsigned bytes, since a negative char would give a wrong index into the hex table. A
    // blank (0x20) becomes "%20".
    for (const unsigned char *p = (const unsigned char *)(dumpname ? dumpname : ""); *p; p++) {
        unsigned char c = *p;
        int plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
        // Checks the room for the whole character plus the terminator before writing, so a page
        // that is too long comes back empty, not with half an escape.
        if (o + (plain ? 1 : 3) >= size) {
            out[0] = 0;
            return 0;
        }
        if (plain) {
            out[o++] = (char)c;
        } else {
            out[o++] = '%';
            out[o++] = hex[c >> 4];
            out[o++] = hex[c & 15];
        }
    }
    out[o] = 0;
    if (german) {
        // The suffix has 8 characters; the copy of 9 brings its terminator along.
        if (o + 8 >= size) {
            out[0] = 0;
            return 0;
        }
        memcpy(out + o, "&lang=de", 9);
    }
    return 1;
}

int CrashReportServerIsValid(const char *address) {
    if (!address)
        return 0;
    const char *host;
    if (StartsWithNoCase(address, "https://"))
        host = address + 8;
    else if (StartsWithNoCase(address, "http://"))
        host = address + 7;
    else
        return 0;
    // Refuses an empty host and an address that the setting's buffer would have to cut.
    if (!*host || *host == '/' || strlen(address) >= ARVEX_CRASHSERVERSIZE)
        return 0;
    // "?" and "#" are refused because the page path and its own query are appended to the address.
    // A path behind the host is allowed, and so are bytes above 0x7F.
    for (const unsigned char *p = (const unsigned char *)address; *p; p++)
        if (*p <= ' ' || *p == 0x7F || *p == '"' || *p == '\'' || *p == '?' || *p == '#' || *p == '\\' ||
            *p == '<' || *p == '>' || *p == '`')
            return 0;
    return 1;
}

// ---- the report server's setting ----------------------------------------------------

int ARVEXAPP::SetCrashReportServer(const char *address) {
    // NULL or an empty text restores the built-in address, while a refused address below leaves
    // the current setting as it was.
    if (!address || !*address) {
        CopyText(gReportServer, (int)sizeof(gReportServer), ARVEX_CRASHREPORT_SERVER);
        return 1;
    }
    if (!CrashReportServerIsValid(address)) {
        LogitPrint("ARVEXAPP::SetCrashReportServer refused %s\n", address);
        return 0;
    }
    CopyText(gReportServer, (int)sizeof(gReportServer), address);
    // The page's path begins with "/".
    size_t n = strlen(gReportServer);
    // Trailing slashes go so that the joined address has no double one. The loop ends at the host
    // at the latest, which the check above has made sure is there.
    while (n > 0 && gReportServer[n - 1] == '/')
        gReportServer[--n] = 0;
    return 1;
}

// Returns the live buffer, so a later SetCrashReportServer changes the text behind a pointer that
// was kept.
const char *ARVEXAPP::GetCrashReportServer() { return gReportServer; }
