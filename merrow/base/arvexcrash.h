// The crash dump handler's platform-neutral half: the dump levels, the dump
// file's name, the question to the user, the crash-report page and the
// setting of the report server. The handler itself (ARVEXAPP::
// WriteDumpToFileHandler in arvexcrash_win32.cpp) works with these in fixed
// buffers, so it needs no memory of its own beyond the strings it is handed.
//
// A dump file is named
//   <folder>\Arvex.CrashInfo.<TAG>.<user><counter>.<LEVEL>.dmp
// with TAG the program name and version without "." in capitals (program
// Ondel, version 6.42c: ONDEL642C), the user's name with blanks as "_", the
// counter empty on the first try and 1 to 99 after it, and the level's name.
// Only its gzip form (name + ".gz") remains.
//
// Platform-neutral: no system headers.
#pragma once

#include <stddef.h>

#include "merrow/base/arvextypes.h"

// The maker's crash-report server until the program sets its own address
// (ARVEXAPP::SetCrashReportServer): the one place that names it.
#define ARVEX_CRASHREPORT_SERVER "https://support.arvex.example"
// The upload page on that server; the query names the dump file.
#define ARVEX_CRASHREPORT_PAGE "/support/crashupload.cgi"

// The memory reserve that arming allocates and the handler frees before it
// works (so that it has memory when the fault came from an exhausted heap).
#define ARVEX_CRASHRESERVE 0x10000

// Buffers for a dump file's name with its folder (".gz" included), the
// question's text and the report page's address.
#define ARVEX_CRASHPATHSIZE 2048
#define ARVEX_CRASHTEXTSIZE 4096
#define ARVEX_CRASHSERVERSIZE 512
#define ARVEX_CRASHPAGESIZE 4096

// The highest counter of the dump file names; when every name up to it is
// taken, the name with this counter is used again.
#define ARVEX_CRASHMAXCOUNTER 99

// One dump level: the name in the file name and the minidump type flags.
struct CRASHDUMPLEVEL {
    const char *Name;
    unsigned long Flags;
};

// The level's entry, taken modulo 5: 0 TINY 0, 1 MINI 0x150, 2 ARVEX 0x155,
// 3 MIDI 0x325, 4 MAXI 0x126.
const CRASHDUMPLEVEL &CrashDumpLevel(int level);

// The program tag: name and version with every "." removed, ASCII letters in
// capitals.
void CrashProgramTag(const char *name, const char *version, char *out, size_t size);

// The user's name with every blank replaced by "_".
void CrashUserName(const char *user, char *out, size_t size);

// The dump file's name for one counter (0: none) in out; a folder ending in
// "\" gets no second one. 1 when the name fits, else 0 (out then holds
// nothing usable).
int CrashDumpName(char *out, size_t size, const char *folder, const char *tag, const char *user, int counter,
                  const char *levelname);

// 1 when the file or folder path exists.
typedef int (*CRASHEXISTSFN)(const char *path);

// The first dump name (counters none, 1 ... ARVEX_CRASHMAXCOUNTER) for which
// neither the name nor the name + ".gz" exists; the name with the last
// counter when all are taken. Returns the counter used, -1 when the name does
// not fit the buffer.
int CrashChooseDumpName(char *out, size_t size, const char *folder, const char *tag, const char *user,
                        const char *levelname, CRASHEXISTSFN exists);

// The question before a dump is written, in German or English, with the
// program tag, the dump file's name (without folder) and its folder.
void CrashQuestionText(char *out, size_t size, int german, const char *tag, const char *dumpname,
                       const char *folder);

// The crash-report page: server, ARVEX_CRASHREPORT_PAGE, "?dump=" and the
// dump file's name (without folder; every byte but letters, digits and
// "-._~" percent-encoded), "&lang=de" appended in German. 1 when it fits.
int CrashReportPage(char *out, size_t size, const char *server, const char *dumpname, int german);

// 1 when the address can serve as the report server: "http://" or
// "https://" (any case) and a host, no blanks, quotes, control characters,
// query or fragment, and short enough for the setting.
int CrashReportServerIsValid(const char *address);
