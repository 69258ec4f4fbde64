// The texts of the file dialogs (see filetypes.h).
#include "merrow/window/filetypes.h"

#include <string.h>

// For example ".wav\nSound files|*.wav" in English gives the extension "wav" and the filter "Sound
// files (*.wav)", "*.wav", "All Files (*.*)", "*.*", each ended by a zero byte, with one more zero
// byte at the end.
void BuildFileFilter(const char *types, int german, STRING *filter, STRING *defext) {
    STRING all(types ? types : "");
    // The appended text begins with "\n", so it becomes a line of its own in the split below.
    if (all.Pos("|*.*") < 0)
        all += german ? FILETYPES_ALLFILES_GERMAN : FILETYPES_ALLFILES_ENGLISH;
    STRING out("");
    STRING ext("");
    STRINGARRAY lines(all, "\n");
    for (int i = 0; i < lines.GetItemCount(); i++) {
        const STRING *line = lines.GetItem(i);
        if (!line || line->IsEmpty())
            continue;
        if (i == 0 && line->Buffer[0] == '.') {
            ext = line->Mid(1);
            ext.EnsureBuffer();
            continue;
        }
        // A line without "|" (-1) or with nothing before it (0) gives no type.
        int bar = line->PosChar('|');
        if (bar <= 0)
            continue;
        STRING description = line->Left(bar);
        STRING pattern = line->Mid(bar + 1);
        pattern.EnsureBuffer();
        out += description;
        out += " (";
        out += pattern;
        out += ")";
        // The zero byte is part of the filter, so it is added by count; appending "" as text would
        // add nothing.
        out.AppendBytes("", 1);
        out += pattern;
        out.AppendBytes("", 1);
    }
    out.AppendBytes("", 1);
    if (filter)
        *filter = out;
    if (defext)
        *defext = ext;
}

// "C:\sounds\a.wav" gives "C:\sounds" and "a.wav", "a.wav" gives "." and "a.wav", and NULL gives
// "." and an empty name.
void SplitInitialPath(const char *path, int isfolder, STRING *folder, STRING *name) {
    STRING text(path ? path : "");
    STRING dir, file;
    int slash = -1;
    for (int i = 0; i < text.StrLen; i++)
        if (text.Buffer[i] == '\\')
            slash = i;
    if (isfolder && text.NotEmpty()) {
        dir = text;
        file = STRING("");
    } else if (slash >= 0) {
        dir = text.Left(slash);
        file = text.Mid(slash + 1);
    } else {
        dir = STRING(".");
        file = text;
    }
    dir.EnsureBuffer();
    file.EnsureBuffer();
    if (folder)
        *folder = dir;
    if (name)
        *name = file;
}

// Only one dot goes: "name.." becomes "name.".
void DropFinalDot(STRING &path) {
    if (path.Buffer && path.StrLen > 0 && path.Buffer[path.StrLen - 1] == '.')
        path.CutRight(1);
}

// "C:\snd", "a.wav" and "b.wav" are three entries and give two paths, "C:\snd\a.wav" and
// "C:\snd\b.wav". The paths are appended, and the result counts just those added here.
int SplitMultiSelection(const char *buffer, int size, STRINGARRAY &paths, int *several) {
    if (several)
        *several = 0;
    if (!buffer || size <= 0)
        return 0;
    // The entries: texts ended by a zero byte, up to an empty one or the
    // end of the buffer.
    STRINGARRAY entries;
    int pos = 0;
    while (pos < size && buffer[pos]) {
        // The search stops at the buffer's end, so a last text without its zero byte is taken up
        // to size.
        const char *end = (const char *)memchr(buffer + pos, 0, (size_t)(size - pos));
        int len = end ? (int)(end - (buffer + pos)) : size - pos;
        STRING entry;
        entry.Make(len, buffer + pos);
        entries.AddItem(entry);
        pos += len + 1;
    }
    int count = entries.GetItemCount();
    if (count == 0)
        return 0;
    // A single entry is already a full path, so no folder is put before it and several stays 0.
    if (count == 1) {
        STRING path = *entries.GetItem(0);
        DropFinalDot(path);
        paths.AddItem(path);
        return 1;
    }
    if (several)
        *several = 1;
    STRING folder = *entries.GetItem(0);
    // A drive's root comes with its "\".
    const char *separator = (folder.StrLen > 0 && folder.Buffer[folder.StrLen - 1] == '\\') ? "" : "\\";
    // Entry 0 is the folder, so the names start at 1.
    for (int i = 1; i < count; i++) {
        STRING path = folder + separator + *entries.GetItem(i);
        DropFinalDot(path);
        paths.AddItem(path);
    }
    return count - 1;
}
