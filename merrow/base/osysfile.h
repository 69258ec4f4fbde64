// File names and single-file operations; shell strings.
//
// FILENAME is the path value of the whole system. Every setter turns "/" into
// "\" and drops trailing "\" characters ("C:\" is kept as "C:", "\" as the
// empty path). Set from text (the text constructors and Set), it understands
// the special names "<self>" (the program file), "<tmp>" and "<temp>" (a new,
// unused name in the TEMP folder; the file is not created) and the shell
// strings: a leading "%APPDATA%", "$(APPDATA)", "~\" and the other
// placeholders of the process-wide table, and "%USERNAME%" and
// "%COMPUTERNAME%" anywhere.
//
// The path text handling is platform-neutral (osysfile.cpp); the file system
// operations and the table's folder values come from osysfile_win32.cpp, or
// from osysfile_posix.cpp in the native host build, which maps "\" back to
// "/" for the host file system.
//
// Include the system headers (windows.h) before this header: the system
// defines RemoveDirectory as a macro, removed below.
#pragma once

#include <stdio.h>

#include "merrow/base/arvextypes.h"
#include "merrow/base/strings.h"

#ifdef RemoveDirectory
#undef RemoveDirectory
#endif
#ifdef CreateFile
#undef CreateFile
#endif

// Attribute bits of FILENAME::GetAttributes (the system's values).
#define FILENAME_ATTR_READONLY  0x01
#define FILENAME_ATTR_HIDDEN    0x02
#define FILENAME_ATTR_DIRECTORY 0x10
#define FILENAME_ATTR_NORMAL    0x80
// GetAttributes when the attributes cannot be read.
#define FILENAME_NOATTRIBUTES   0xFFFFFFFFu
// GetSize when the file cannot be examined.
#define FILENAME_NOSIZE         0xFFFFFFFFFFFFFFFFull

// Share codes of FILENAME::fsopen (the runtime's values).
#define FILENAME_SHARE_AUTO     (-1)   // chosen by the mode, see fsopen
#define FILENAME_SHARE_DENYRW   0x10   // exclusive
#define FILENAME_SHARE_DENYWR   0x20   // others may read
#define FILENAME_SHARE_DENYRD   0x30   // others may write
#define FILENAME_SHARE_DENYNO   0x40   // others may read and write

// Number of entries of the shell-string table.
#define FILENAME_SHELLSTRINGS   32

// Where the shell-string table takes its values from. The system's source is
// used unless another one is set (FILENAME::ShellStringsUseSource).
struct SHELLSTRINGSOURCE {
    // The folder of a special folder type (GetSystemPath types), with its
    // trailing "\"; empty when the system does not report it.
    void (*SystemPath)(STRING &out, int type);
    // The logged-on user's name; empty when it cannot be read.
    void (*UserName)(STRING &out);
    // The computer's name; "<N/A>" when it cannot be read.
    void (*ComputerName)(STRING &out);
};

// The status of a file or folder (FILENAME::Stat). Times are time values
// (seconds since 1970-01-01 00:00 UTC).
struct FILENAMESTAT {
    int Valid;                   // 1 when read
    unsigned long long Size;
    long long Modified;
    long long Accessed;
    unsigned int Attributes;     // FILENAME_ATTR_* bits
};

// One entry of a folder listing (FILENAME::ReadDirectory).
struct FILENAMEDIRENTRY {
    char Name[260];
    long long Modified;          // time value; 0 when unknown
    unsigned int Attributes;
};

// An open folder listing (FILENAME::OpenDirectory).
struct FILENAMEDIR;
struct OSYSDATETIME;

class FILENAME {
public:
    STRING Path;   // the normalised path, code page 1252; empty when unset
    FILENAMESTAT Status = {};   // read by Stat and HasChanged

    FILENAME();
    FILENAME(const char *text);
    FILENAME(const STRING &text);
    FILENAME(const FILENAME &other);
    ~FILENAME();

    // Joins a folder and a name: special names and shell strings apply to the
    // name; an absolute name stands alone; a NULL or empty folder counts as
    // "."; the result is expanded once more (so the folder may be "~" or
    // "%APPDATA%").
    FILENAME(const char *dir, const char *name) { Join(dir, name); }
    FILENAME(const char *dir, const STRING &name) { Join(dir, name.Buffer); }
    FILENAME(const char *dir, const FILENAME &name) { Join(dir, name.Text()); }
    FILENAME(const STRING &dir, const char *name) { Join(dir.Buffer, name); }
    FILENAME(const STRING &dir, const STRING &name) { Join(dir.Buffer, name.Buffer); }
    FILENAME(const STRING &dir, const FILENAME &name) { Join(dir.Buffer, name.Text()); }
    FILENAME(const FILENAME &dir, const char *name) { Join(dir.Text(), name); }
    FILENAME(const FILENAME &dir, const STRING &name) { Join(dir.Text(), name.Buffer); }
    FILENAME(const FILENAME &dir, const FILENAME &name) { Join(dir.Text(), name.Text()); }

    // Special names, then shell strings, then slashes. NULL only converts the
    // slashes of the current path.
    FILENAME &Set(const char *text);
    FILENAME &Set(const STRING &text) { return Set(text.Buffer); }

    // The text as it stands (no special names, no shell strings), slashes
    // converted and trailing "\" removed; NULL gives the empty path.
    FILENAME &operator=(const char *text);
    FILENAME &operator=(const STRING &text);
    FILENAME &operator=(const FILENAME &other);

    // Replaces every "/" by "\".
    void ConvertSlashes();

    // The path text; "" when unset (never NULL).
    const char *Text() const { return Path.Buffer ? Path.Buffer : ""; }
    BOOL IsEmpty() const { return Path.IsEmpty(); }
    BOOL NotEmpty() const { return Path.NotEmpty(); }

    // ---- parts of a path ------------------------------------------------------

    // 1 for "\..", "/..", "X:.." and "~..".
    int IsAbsolute() const;
    // The folder part ("." when there is none; "C:\a\b.txt" gives "C:\a",
    // "C:b.txt" gives "C:", "\b.txt" gives the empty path).
    FILENAME GetDirectory() const;
    // The name part (the whole path when it has no separator).
    FILENAME GetFileName() const;
    // The full, long form; this path as given when the system cannot make it.
    FILENAME GetFullName() const;

    // ---- tests and single-file operations (the path relative to the current folder)

    int Exists() const;
    unsigned int GetAttributes() const;              // FILENAME_NOATTRIBUTES when unreadable
    int SetAttributes(unsigned int attributes) const;
    int IsDirectory() const;
    int IsFile() const;
    int SetHidden(int hidden) const;
    unsigned long long GetSize() const;              // FILENAME_NOSIZE when unknown
    int Delete() const;
    int MakeDirectory() const;                       // this one folder, not its parents
    int RemoveDirectory() const;                     // an empty folder
    // Copies the file; an existing destination is replaced only with
    // overwrite. A copy of a file onto itself is refused.
    int Copy(const FILENAME &dest, int overwrite) const;
    // Moves the file: copies it (Copy's rules), checks that the destination
    // holds as many bytes as the source, and only then deletes the source.
    // A failed copy leaves the source as it was; a destination it created
    // itself is removed again. 1 when the file was copied and the source
    // deleted; 0 otherwise (a copy whose source cannot be deleted stays in
    // both places).
    int Move(const FILENAME &dest, int overwrite) const;
    int IsOnNetwork() const;
#ifdef _WIN32
    // For modules that include the system headers after this header, where
    // the name becomes its ANSI form again.
    int RemoveDirectoryA() const { return RemoveDirectory(); }
#endif

    // Opens a file stream with a sharing mode (FILENAME_SHARE_*); NULL when
    // it cannot be opened. FILENAME_SHARE_AUTO: writing modes ("w", "a",
    // "r+") open exclusively, reading modes deny other writers.
    static FILE *fsopen(const FILENAME &path, const char *mode, int share = FILENAME_SHARE_AUTO);

    // ---- status, times, listings and name forms (osysfileops.cpp) ----------------

    // Reads the status into Status; 1 when the file or folder has one.
    int Stat();
    // 1 when the modification time differs from the one Stat read last (a
    // file that appeared or vanished counts as changed); Status is read anew.
    int HasChanged();
    // The modification time as a local record, or as the text
    // "%04d-%02d-%02d %02d:%02d:%02d"; 0 when the file has no status.
    int GetModifiedTime(OSYSDATETIME *out) const;
    int GetModifiedTimeText(STRING &out) const;
    // Sets the modification time from a local record; 1 on success.
    int SetModifiedTime(const OSYSDATETIME &local) const;
    // Sets the access and modification times (time values); 1 on success.
    int SetTimes(long long accessed, long long modified) const;
#ifdef _WIN32
    // Opens the file without sharing and gives the system's handle (NULL
    // when it cannot be opened; the caller closes it with CloseFile). Mode
    // "r": reading an existing file; "w" or a mode with "+": writing (and
    // reading with "+"), the file opened or created, its contents kept. The
    // first character must be "r" or "w": "a" and others are refused.
    void *CreateFile(const char *mode) const;
    void *CreateFileA(const char *mode) const { return CreateFile(mode); }
    static void CloseFile(void *handle);
#endif
    // An existing file: 1 when it opens for writing ("rb+"). Otherwise 1 when
    // a file can be created in its folder.
    int IsWritable() const;
    // Moves the file into the folder under its name; with replace a file of
    // that name there is replaced, else the move fails on it. The result of
    // Move; this path is left as it was.
    int MoveToFolder(const FILENAME &folder, int replace) const;
    // When the path begins with the base folder and "" (ASCII case ignored),
    // removes that part; 1 when it did.
    int MakeRelative(const FILENAME &base);
    // Replaces each / \ : * ? " < > | of the path by the replacement; with
    // keepseparators "\" and "/" stay. 1 when a character was replaced.
    int ReplaceInvalidChars(int keepseparators, char replacement);
    // The path of the text with its environment references (%NAME%)
    // expanded, cut to 256 characters; unknown names stay as they are.
    static FILENAME FromEnvironment(const char *text);
    // The path with the known folders of the shell-string table and the
    // user's name written as shell strings; unixform: a leading user folder
    // becomes "~", separators "/" and a "/" at the end (unless just "~").
    STRING AsShellStrings(int unixform) const;

    // A folder listing in the manner of opendir, readdir and closedir.
    // errno tells why not: 2 no such path, 20 not a folder, 12 no memory; 0
    // at the normal end of ReadDirectory. Entries include "." and "..".
    static FILENAMEDIR *OpenDirectory(const FILENAME &folder);
    // The next entry (valid until the next call), NULL at the end.
    static FILENAMEDIRENTRY *ReadDirectory(FILENAMEDIR *dir);
    // 1 when dir was an open listing.
    static int CloseDirectory(FILENAMEDIR *dir);

    // ---- shell strings ----------------------------------------------------------

    // Defines or redefines a placeholder ("%NAME%", compared exactly); the
    // table keeps the longest values first. Returns 1.
    static int ShellStringSet(const char *name, const char *value);
    // Fills the table from the source once; 1 when it filled it now, 0 when
    // it is filled already. A thread that comes while another fills waits for
    // the fill to end.
    static int ShellStringsInit();
    // Expands the placeholders of the text in place; always converts the
    // slashes and removes trailing "\" characters.
    static STRING &ExpandShellString(STRING &text);
    // Entry index of the table (in table order): 1 and its name and value
    // when the entry is in use, else 0.
    static int ShellStringGet(int index, STRING &name, STRING &value);
    // Empties the table and takes its values from source from now on (NULL:
    // the system's source); the next expansion fills it again. For tests.
    static void ShellStringsUseSource(const SHELLSTRINGSOURCE *source);
    // The system's source (osysfile_win32.cpp, osysfile_posix.cpp).
    static const SHELLSTRINGSOURCE *ShellStringsSystemSource();

private:
    void Join(const char *dir, const char *name);
    // A new, unused name in the folder of TEMP; 0 when none can be made.
    static int MakeTempName(STRING &out);

    // The system's side of the operations (osysfile_win32.cpp, osysfile_posix.cpp).
    // Existence test without log lines; errno tells why not.
    static int PathExists(const char *path);
    // Opens a stream with a runtime share code (NULL when it cannot).
    static FILE *OpenStream(const char *path, const char *mode, int share);
    // 1 when both paths name the same existing file.
    static int IsSameFile(const FILENAME &a, const FILENAME &b);
    // The system's drive type of a root "X:\" (4: network drive).
    static int DriveTypeOf(const char *root);
    // The status of a path (0 when it has none), and setting its times.
    static int SystemStat(const char *path, FILENAMESTAT *out);
    static int SystemSetTimes(const char *path, long long accessed, long long modified);
};

// FILENAME::Exists of the text.
int FileExists(const char *text);
