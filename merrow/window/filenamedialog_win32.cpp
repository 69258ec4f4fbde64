// File and folder dialogs (see filenamedialog_win32.h).
#include "merrow/window/filenamedialog_win32.h"

#include <windows.h>
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <stdlib.h>
#include <string.h>

#include "merrow/base/arvex.h"
#include "merrow/window/filetypes.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"
#include "merrow/base/stringarray.h"
#include "merrow/window/window.h"

namespace {

// The process-wide result of the file dialogs.
char gFileNameResult[FILENAMEDIALOG_MAXPATH];

// Copies text into a buffer of size characters, cut to fit.
void CopyCut(char *buffer, int size, const char *text) {
    if (!buffer || size <= 0)
        return;
    // The buffer is ended before text is looked at, so a NULL text leaves an empty string.
    buffer[0] = 0;
    if (text) {
        // strncpy writes no zero byte when text fills the count, so the last place is set
        // separately: a size of 260 keeps at most 259 characters.
        strncpy(buffer, text, (size_t)size - 1);
        buffer[size - 1] = 0;
    }
}

// The copy comes from malloc because callers of FileNameDialog give the texts back with free. A
// STRING without a buffer becomes an empty text.
char *Duplicate(const STRING &text) {
    const char *source = text.Buffer ? text.Buffer : "";
    size_t len = strlen(source);
    char *copy = (char *)malloc(len + 1);
    if (copy)
        memcpy(copy, source, len + 1);
    return copy;
}

} // namespace

char *OpenFileNameDialog(HWND parent, const char *title, const char *initialpath, const char *types) {
    return FileNameDialog(parent, title, initialpath, 1, NULL, NULL, types);
}

char *SaveFileNameDialog(HWND parent, const char *title, const char *initialpath, const char *types) {
    return FileNameDialog(parent, title, initialpath, 0, NULL, NULL, types);
}

// Prepares filter, title and start folder in locals, runs the system dialog over one heap buffer
// and turns its contents into the process-wide path or an allocated list. The outputs are cleared
// first, so a cancelled dialog leaves them NULL and 0.
char *FileNameDialog(HWND parent, const char *title, const char *initialpath, int open, char ***list, int *count,
                     const char *types) {
    if (list)
        *list = NULL;
    if (count)
        *count = 0;

    // The filter is made at its size, however many types there are.
    STRING filter, defext;
    BuildFileFilter(types, IsLanguageGerman(), &filter, &defext);

    char titlebuffer[FILENAMEDIALOG_MAXTITLE + 1];
    CopyCut(titlebuffer, sizeof(titlebuffer), title ? title : "");

    STRING folder, name;
    // The path as it stands: no special names or shell strings.
    FILENAME start;
    start = initialpath;
    // The disk is asked here because SplitInitialPath works on the text alone: "C:\sounds" opens
    // inside that folder if it exists, otherwise "sounds" is taken as the file name.
    int isfolder = start.NotEmpty() && start.IsDirectory();
    SplitInitialPath(initialpath, isfolder, &folder, &name);
    char folderbuffer[FILENAMEDIALOG_MAXPATH];
    CopyCut(folderbuffer, sizeof(folderbuffer), folder.Buffer);

    int size = list ? FILENAMEDIALOG_MULTISIZE : FILENAMEDIALOG_MAXPATH;
    // The two bytes beyond the size told to the dialog stay zero, so the text is ended even when
    // the dialog fills its whole share.
    char *names = (char *)calloc((size_t)size + 2, 1);
    if (!names) {
        ARVASSERT(names);
        return NULL;
    }
    // The buffer is input as well as output: the dialog first shows this name, then overwrites it
    // with the choice.
    CopyCut(names, FILENAMEDIALOG_MAXPATH, name.Buffer);

    // The structure holds bare pointers into filter, defext, names and the local buffers, so these
    // must stay alive and unmoved until the dialog call returns.
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof(ofn));
    // The dialog functions check this size. The 4.00 size leaves out the members added later,
    // which older systems refuse.
    ofn.lStructSize = OSYS::GetWindowsVersion() < 3 ? OPENFILENAME_SIZE_VERSION_400A : sizeof(ofn);
    ofn.hwndOwner = WINDOW::FindTopLevelHwnd(parent);
    ofn.lpstrFilter = filter.Buffer;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = names;
    ofn.nMaxFile = (DWORD)size;
    ofn.lpstrInitialDir = folderbuffer;
    ofn.lpstrTitle = titlebuffer;
    ofn.lpstrDefExt = defext.NotEmpty() ? defext.Buffer : NULL;
    // Together with OFN_EXPLORER, multiple selection separates the names by zero bytes, the form
    // SplitMultiSelection reads; without it they would be separated by spaces.
    ofn.Flags = FILENAMEDIALOG_FLAGS | (list ? OFN_ALLOWMULTISELECT : 0);

    BOOL chosen = open ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
    if (!chosen) {
        // Zero means that the user cancelled. Another code is a real failure, such as a selection
        // too long for the buffer; it is logged, but the caller gets NULL in both cases.
        DWORD error = CommDlgExtendedError();
        if (error)
            LogitPrint("FileNameDialog failed, error %lu\n", (unsigned long)error);
        free(names);
        return NULL;
    }

    if (!list) {
        STRING path(names);
        DropFinalDot(path);
        CopyCut(gFileNameResult, sizeof(gFileNameResult), path.Buffer);
        free(names);
        return gFileNameResult;
    }

    STRINGARRAY paths;
    int several = 0;
    int n = SplitMultiSelection(names, size, paths, &several);
    // The process-wide buffer: the folder of several names, else the path.
    CopyCut(gFileNameResult, sizeof(gFileNameResult), several ? names : paths.GetItemCount() ? paths.GetItem(0)->Buffer : "");
    // Freed only now: with several names, the folder was copied straight from the first text in
    // this buffer.
    free(names);
    // One entry more than there are files: three files take four pointers, and calloc leaves the
    // last one NULL as the end mark.
    char **array = (char **)calloc((size_t)n + 1, sizeof(char *));
    if (!array) {
        ARVASSERT(array);
        return gFileNameResult;
    }
    for (int i = 0; i < n; i++)
        array[i] = Duplicate(*paths.GetItem(i));
    *list = array;
    if (count)
        *count = n;
    return gFileNameResult;
}

// ---- folder dialog ----------------------------------------------------------------------

namespace {

int CALLBACK BrowseCallback(HWND hwnd, UINT msg, LPARAM lparam, LPARAM data) {
    (void)lparam;
    switch (msg) {
    // The selection can be set only once the dialog exists. data is the lParam of BROWSEINFO, the
    // start folder; TRUE tells the dialog that it is a path text and not an item list.
    case BFFM_INITIALIZED:
        if (data && *(const char *)data)
            SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, data);
        return 0;
    case BFFM_VALIDATEFAILEDA:
        // A typed name that is no folder keeps the dialog open.
        return 1;
    default:
        return 0;
    }
}

} // namespace

// The result is emptied before the dialog runs, so a cancelled dialog needs no branch of its own.
// Without a result the shared scratch text is returned, as a reference has to refer to something.
STRING &BrowseForFolder(STRING *result, HWND parent, const char *title, const char *initialfolder) {
    static STRING scratch;
    if (!result) {
        ARVASSERT(result);
        return scratch;
    }
    *result = STRING("");
    // The new dialog style needs COM initialised on the calling thread.
    HRESULT com = CoInitialize(NULL);

    char initial[FILENAMEDIALOG_MAXPATH];
    CopyCut(initial, sizeof(initial), initialfolder);
    char display[MAX_PATH] = "";

    BROWSEINFOA bi;
    memset(&bi, 0, sizeof(bi));
    bi.hwndOwner = WINDOW::FindTopLevelHwnd(parent);
    bi.pszDisplayName = display;
    bi.lpszTitle = title;
    bi.ulFlags = FILENAMEDIALOG_BIFFLAGS;
    bi.lpfn = &BrowseCallback;
    bi.lParam = (LPARAM)initial;

    LPITEMIDLIST item = SHBrowseForFolderA(&bi);
    if (item) {
        char path[MAX_PATH] = "";
        // This fails for an item that has no place in the file system; the result then stays
        // empty.
        BOOL ok = SHGetPathFromIDListA(item, path);
        path[255] = 0;
        // The item list belongs to the caller and goes back to the shell's allocator, after the
        // path has been read from it.
        IMalloc *shellmalloc = NULL;
        if (SUCCEEDED(SHGetMalloc(&shellmalloc)) && shellmalloc) {
            shellmalloc->Free(item);
            shellmalloc->Release();
        }
        if (ok) {
            STRING chosen(path);
            chosen.StripLast('\\');
            *result = chosen;
        }
    }
    // A successful CoInitialize, also one that found COM already started, needs its counterpart.
    // After a failed one the call would undo an initialisation made elsewhere.
    if (SUCCEEDED(com))
        CoUninitialize();
    return *result;
}
