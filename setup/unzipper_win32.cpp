// UNZIPPER over the extraction library's Windows library form (see unzipper.h).
#include "setup/unzipper.h"

#include <windows.h>

#include <string.h>

#include <filesystem>
#include <system_error>

// The library's interface (its header pulls in its own windows.h use).
#include <windll/decs.h>

#include "merrow/base/arvex.h"
#include "merrow/base/winseams.h"
#include "setup/setup.h"

namespace {

// The library's callbacks carry no context: the run in progress (one at a
// time on a thread).
thread_local UNZIPGUARD::LISTING *tListing = nullptr;
thread_local std::string *tMessages = nullptr;

int WINAPI CollectPrint(LPSTR text, unsigned long size) {
    if (tMessages && text && tMessages->size() < 4096)
        tMessages->append(text, size);
    return (int)size;
}

// Overwriting is asked for with the option "always"; should the library ask
// anyway, the answer is yes.
int WINAPI ReplaceYes(LPSTR, unsigned) { return IDM_REPLACE_YES; }

// No password is ever given: an encrypted member fails.
int WINAPI RefusePassword(LPSTR, int, LPCSTR, LPCSTR) { return IZ_PW_CANCELALL; }

void WINAPI ListedMember(z_uint8 ucsize, z_uint8, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, char,
                         LPCSTR filename, LPCSTR, unsigned long, char) {
    if (tListing)
        tListing->Add(filename, (uint64_t)ucsize);
}

// One run of the library: listing (list 1) or extraction of the members of
// include into exdir.
int RunLibrary(const std::string &archive, int list, const std::string &include, const std::string &exdir,
               std::string *messages) {
    USERFUNCTIONS user;
    memset(&user, 0, sizeof(user));
    user.print = CollectPrint;
    user.replace = ReplaceYes;
    user.password = RefusePassword;
    if (list)
        user.SendApplicationMessage = ListedMember;

    DCL dcl;
    memset(&dcl, 0, sizeof(dcl));
    dcl.StructVersID = UZ_DCL_STRUCTVER;
    dcl.fQuiet = 2;        // -qq
    dcl.nvflag = list;     // the listing
    dcl.ndflag = 1;        // member folders kept, "../" and absolute names never written outside
    dcl.noflag = 1;        // existing files overwritten
    dcl.lpszZipFN = (LPSTR)archive.c_str();
    dcl.lpszExtractDir = exdir.empty() ? NULL : (LPSTR)exdir.c_str();

    std::string pattern = include;
    char *names[2] = {(char *)pattern.c_str(), NULL};
    tMessages = messages;
    int result = Wiz_SingleEntryUnzip(include.empty() ? 0 : 1, include.empty() ? NULL : names, 0, NULL, &dcl, &user);
    tMessages = nullptr;
    return result;
}

int Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Backslashes(std::string path) {
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

void RemoveTree(const std::string &folder) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::u8path(folder), ec);
}

// Moves the extracted member from the staging folder to its place below the
// destination, making its folders; an existing file is replaced (its
// read-only attribute cleared first).
int PlaceMember(const std::string &staging, const std::string &dest, const std::string &member) {
    std::string target = Backslashes(UNZIPGUARD::TargetPath(dest, member));
    if (!member.empty() && member.back() == '/') {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::u8path(target), ec);
        return Exists(target);
    }
    std::string source = Backslashes(UNZIPGUARD::TargetPath(staging, member));
    size_t cut = target.find_last_of('\\');
    if (cut != std::string::npos) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::u8path(target.substr(0, cut)), ec);
    }
    DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    return MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

} // namespace

UNZIPPER::UNZIPPER(const char *archive, const char *askoverwrite, const char *protectedfiles)
    : ArchiveName(archive ? archive : ""), Cursor(0), Listed(0) {
    AskOverwrite = STRING(UNZIPGUARD::Slashes(askoverwrite).c_str());
    ProtectedFiles = STRING(UNZIPGUARD::Slashes(protectedfiles).c_str());

    UNZIPGUARD::LISTING listing;
    tListing = &listing;
    int result = RunLibrary(archive ? archive : "", 1, "", "", &LastMessages);
    tListing = nullptr;
    Listed = listing.Finish(result);
    if (Listed) {
        LogitPrint("UNZIPPER %s: %d members, %lld bytes\n", archive, (int)gUnzipNames.size(), (long long)gUnzipTotal);
    } else {
        Error = listing.Reason;
        LogitPrint("UNZIPPER %s refused: %s\n", archive ? archive : "", Error.c_str());
    }
}

UNZIPPER::~UNZIPPER() {}

static int64_t MemberAt(size_t i, char *name) {
    if (i >= gUnzipNames.size()) {
        if (name)
            name[0] = 0;
        return 0;
    }
    if (name) {
        strncpy(name, gUnzipNames[i].c_str(), UNZIP_NAMESIZE - 1);
        name[UNZIP_NAMESIZE - 1] = 0;
    }
    return (int64_t)gUnzipSizes[i];
}

int64_t UNZIPPER::First(char *name) {
    Cursor = 1;
    return MemberAt(0, name);
}

int64_t UNZIPPER::Next(char *name) {
    int64_t size = MemberAt((size_t)Cursor, name);
    if ((size_t)Cursor < gUnzipNames.size())
        Cursor++;
    return size;
}

int UNZIPPER::Extract(const char *member, const char *destination, int *written) {
    if (written)
        *written = 0;
    if (!Listed || !member || !destination)
        return 0;
    std::string name = UNZIPGUARD::Slashes(member);
    // Only members of the listing: they were vetted there.
    int known = 0;
    for (const std::string &n : gUnzipNames)
        if (n == name)
            known = 1;
    if (!known) {
        LogitPrint("UNZIPPER::Extract %s: no member of %s\n", name.c_str(), ArchiveName.Buffer);
        return 0;
    }
    std::string dest(destination);

    if (!Exists(dest))
        for (const std::string &folder : UNZIPGUARD::ParentFolders(dest))
            CreateDirectoryA(folder.c_str(), NULL);

    int allowed = 1;
    if (UNZIPGUARD::IsProtected(ProtectedFiles, name.c_str(), dest, Exists)) {
        allowed = 0;
        LogitPrint("UNZIPPER::Extract %s kept (protected)\n", name.c_str());
    }
    std::string display;
    if (allowed && UNZIPGUARD::AskFor(AskOverwrite, name.c_str(), &display) &&
        Exists(UNZIPGUARD::TargetPath(dest, name))) {
        STRING format = SETUP::Text(IDS_UNZIP_ASKTEXT), title = SETUP::Text(IDS_UNZIP_ASKTITLE);
        std::string text = UNZIPGUARD::AskText(format.Buffer, display.c_str());
        allowed = WINSEAMS::ShowMessageBox(GetActiveWindow(), text.c_str(), title.Buffer,
                                           MB_YESNO | MB_ICONQUESTION) == IDYES;
        LogitPrint("UNZIPPER::Extract %s: %s\n", name.c_str(), allowed ? "replaced" : "kept (asked)");
    }

    if (allowed) {
        // The library writes into a staging folder of the destination; the
        // member replaces the existing file only once it came out whole, so
        // a damaged archive leaves the installed file as it was.
        CreateDirectoryA(dest.c_str(), NULL);
        std::string staging = UNZIPGUARD::TargetPath(dest, UNZIP_STAGING);
        RemoveTree(staging);
        LastMessages.clear();
        int result = RunLibrary(ArchiveName.Buffer, 0, UNZIPGUARD::ExactPattern(name), staging, &LastMessages);
        int placed = result == PK_OK && PlaceMember(staging, dest, name);
        RemoveTree(staging);
        if (!placed) {
            LogitPrint("UNZIPPER::Extract %s from %s failed (%d): %s\n", name.c_str(), ArchiveName.Buffer, result,
                       LastMessages.c_str());
            return 0;
        }
    }
    if (written)
        *written = allowed;
    return 1;
}
