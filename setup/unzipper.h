// One archive of the installation ("setup.fil", "custom.fil"): its members
// listed with their uncompressed sizes into the member table (unzipguard.h)
// and extracted one by one into the install folder, keeping the files the
// user may have changed: a ProtectedFiles match that exists is never
// written over, an AskOverwrite entry that exists only after a Yes.
//
// The ZIP work is the extraction library's (UnZip, its Windows library
// form): its listing with the per-member callback, its extraction of one
// named member with its own path checks on, its wildcard matcher. A member
// is extracted into a staging folder first and moved into place only when
// the library reported no error. One UNZIPPER exists at a time (the member
// table is process-wide).
//
// Windows only (unzipper_win32.cpp).
#pragma once

#include <stdint.h>

#include <string>

#include "merrow/base/strings.h"
#include "setup/unzipguard.h"

// Texts of the setup language module: the question before an ask-overwrite
// file is replaced (a printf-like text with one "%s", the name) and its title.
#define IDS_UNZIP_ASKTEXT  2992
#define IDS_UNZIP_ASKTITLE 2993

// The folder of the destination that an extraction writes into before the
// member takes its place (removed after each member).
#define UNZIP_STAGING "~unzip.tmp"

class UNZIPPER {
public:
    STRING ArchiveName;
    STRING AskOverwrite;     // the lists with every "\" as "/"
    STRING ProtectedFiles;
    int Cursor;
    // 1 when the listing stood: the table holds the archive's members.
    // Otherwise Error says why, the table is empty and Extract fails.
    int Listed;
    std::string Error;

    // Lists the archive into the member table.
    UNZIPPER(const char *archive, const char *askoverwrite, const char *protectedfiles);
    ~UNZIPPER();

    // Size of member 0, its name into name (UNZIP_NAMESIZE bytes; "" when
    // there is none); Cursor becomes 1.
    int64_t First(char *name);
    // The member at Cursor (name "" after the last), its size; Cursor moves on.
    int64_t Next(char *name);
    // Extracts the member into destination unless a list keeps the existing
    // file. 1 when it was written or skipped, 0 when the library reported
    // an error (or the archive was not listed). *written (when given): 1
    // written, 0 skipped.
    int Extract(const char *member, const char *destination, int *written);

    // How the library's run ended, for the log: its result and messages.
    std::string LastMessages;
};
