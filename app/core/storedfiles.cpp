// The program's stored files as they come from the disk: checked, cleaned,
// cut to the newest records, copied aside.
#include "app/core/storedfiles.h"

#include <string.h>

#include <string>
#include <vector>

#include "merrow/base/arvex.h"
#include "merrow/base/hash.h"
#include "merrow/base/osys.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A section line as the program writes it: "[#", digits, "]".
bool IsSectionLine(const char *line, size_t len) {
    if (len < 3 || line[0] != '[' || line[1] != '#' || line[len - 1] != ']')
        return false;
    for (size_t i = 2; i + 1 < len; i++)
        if (line[i] < '0' || line[i] > '9')
            return false;
    return true;
}

bool BeginsNoCase(const char *p, size_t len, const char *text) {
    size_t n = strlen(text);
    if (len < n)
        return false;
    for (size_t i = 0; i < n; i++) {
        char a = p[i], b = text[i];
        if (a >= 'A' && a <= 'Z')
            a = (char)(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = (char)(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A value as the writer writes it: binary data "={{...}}", or text whose
// every backslash starts one of the escapes the reader knows (\0 \\ \n \r
// \t \z \xHH).
bool IsReadableValue(const char *raw, size_t len) {
    if (len >= 5 && raw[0] == '=' && raw[1] == '{' && raw[2] == '{' && raw[len - 2] == '}' && raw[len - 1] == '}')
        return true;
    for (size_t i = 0; i < len; i++) {
        if (raw[i] != '\\')
            continue;
        if (i + 1 >= len)
            return false;
        char c = raw[++i];
        if (c == 'x') {
            if (i + 2 >= len || !IsHexDigit(raw[i + 1]) || !IsHexDigit(raw[i + 2]))
                return false;
            i += 2;
        } else if (!strchr("0\\nrtz", c) || c == 0) {
            return false;
        }
    }
    return true;
}

// A line of the record text form that the parser reads without a report:
// a comment ("//", "#" other than "#Handle=" and "#Key="), "#Handle=",
// "#Key=", or a name it takes, "=" and a value it decodes; no raw control
// bytes (the writer escapes them).
bool IsReadableLine(const char *line, size_t len) {
    for (size_t i = 0; i < len; i++)
        if ((unsigned char)line[i] < 0x20 && line[i] != '\t')
            return false;
    // A byte-order mark is no part of a name (nor, kept first, of a file).
    const unsigned char *u = (const unsigned char *)line;
    if (len >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF) ||
                     (len >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)))
        return false;
    if (len >= 2 && line[0] == '/' && line[1] == '/')
        return true;
    bool special = BeginsNoCase(line, len, "#Handle=") || BeginsNoCase(line, len, "#Key=");
    if (line[0] == '#' && !special)
        return true;
    const char *eq = (const char *)memchr(line, '=', len);
    if (!eq || eq == line)
        return false;
    if (!special) {
        std::string name(line, (size_t)(eq - line));
        if (!HASH::IsValidName(name.c_str()))
            return false;
    }
    return IsReadableValue(eq + 1, len - (size_t)(eq + 1 - line));
}

void AddReason(STRING &reasons, const char *reason) {
    if (reasons.NotEmpty())
        reasons.Append("; ");
    reasons.Append(reason);
}

} // namespace

void CheckStoredBytes(const char *bytes, long long length, int recordlist, STOREDFILE &out) {
    out.Damaged = 0;
    out.Records = 0;
    out.Reason = STRING("");
    const unsigned char *b = (const unsigned char *)bytes;
    long long start = 0;
    if (length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        start = 3;   // UTF-8 byte-order mark: read past
    } else if (length >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        start = 2;
        out.Damaged = 1;
        AddReason(out.Reason, "UTF-16 text (wrong encoding)");
    }

    // Bytes: zero bytes and 0x1A dropped, CR LF made LF.
    std::string text;
    text.reserve((size_t)(length - start));
    long long zeros = 0;
    long long stop = -1;      // the first 0x1A
    int textbehind = 0;       // more than blanks behind it
    for (long long i = start; i < length; i++) {
        unsigned char c = b[i];
        if (c == 0) {
            zeros++;
            continue;
        }
        if (c == 0x1A) {
            if (stop < 0)
                stop = i;
            continue;
        }
        if (stop >= 0 && !(c == ' ' || c == '\t' || c == '\r' || c == '\n'))
            textbehind = 1;
        if (c == '\r' && i + 1 < length && b[i + 1] == '\n')
            continue;
        text.push_back((char)c);
    }
    char note[96];
    if (zeros) {
        out.Damaged = 1;
        SafeSnprintf(note, sizeof(note), "%lld zero bytes (wrong encoding or garbage)", zeros);
        AddReason(out.Reason, note);
    }
    if (stop >= 0 && textbehind) {
        out.Damaged = 1;
        SafeSnprintf(note, sizeof(note), "an end-of-file byte at %lld with more text behind it", stop);
        AddReason(out.Reason, note);
    }

    // Lines: what the parsers read without a report.
    std::string clean;
    clean.reserve(text.size());
    long long unreadable = 0, badsections = 0, beforefirst = 0;
    int sections = 0;
    int lastempty = 0;   // the last section has no record line yet
    size_t pos = 0, n = text.size();
    while (pos < n) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string::npos ? n : lf;
        const char *line = text.data() + pos;
        size_t len = end - pos;
        pos = lf == std::string::npos ? n : lf + 1;
        if (len > 0 && line[len - 1] == '\r')
            len--;   // a last line ended by CR alone
        size_t k = 0;
        while (k < len && IsBlank(line[k]))
            k++;
        if (k == len) {
            clean.push_back('\n');
            continue;
        }
        if (recordlist && line[0] == '[') {
            if (!IsSectionLine(line, len))
                badsections++;
            char section[24];
            SafeSnprintf(section, sizeof(section), "[#%d]\n", sections);
            clean.append(section);
            sections++;
            lastempty = 1;
            continue;
        }
        if (!IsReadableLine(line, len) || (!recordlist && line[0] == '[')) {
            unreadable++;
            continue;
        }
        if (recordlist && sections == 0) {
            beforefirst++;
            continue;
        }
        clean.append(line, len);
        clean.push_back('\n');
        lastempty = 0;
    }
    if (unreadable) {
        out.Damaged = 1;
        SafeSnprintf(note, sizeof(note), "%lld lines that cannot be read", unreadable);
        AddReason(out.Reason, note);
    }
    if (badsections) {
        out.Damaged = 1;
        SafeSnprintf(note, sizeof(note), "%lld malformed section lines", badsections);
        AddReason(out.Reason, note);
    }
    if (beforefirst) {
        out.Damaged = 1;
        SafeSnprintf(note, sizeof(note), "%lld lines before the first record", beforefirst);
        AddReason(out.Reason, note);
    }
    out.Records = sections - (lastempty ? 1 : 0);
    out.Text.Make((int)clean.size(), clean.data());
}

int ReadStoredFile(const FILENAME &path, int recordlist, STOREDFILE &out) {
    out = STOREDFILE();
    if (!path.Exists())
        return 0;
    STRING bytes;
    if (!BINARY::Load(bytes, path, "rb")) {
        LogitPrint("ReadStoredFile %s cannot be read\n", path.Text());
        return 0;
    }
    out.Exists = 1;
    CheckStoredBytes(bytes.Buffer ? bytes.Buffer : "", bytes.Buffer ? bytes.StrLen : 0, recordlist, out);
    if (out.Damaged)
        LogitPrint("ReadStoredFile %s is damaged: %s\n", path.Text(), out.Reason.Buffer);
    return 1;
}

int KeepNewestRecords(STRING &text, int keep) {
    if (keep < 1)
        keep = 1;
    // Section lines start the records; the text is checked, so every "[" at a
    // line start is one.
    std::vector<int> starts;
    const char *t = text.Buffer ? text.Buffer : "";
    int len = text.Buffer ? text.StrLen : 0;
    for (int i = 0; i < len; i++)
        if (t[i] == '[' && (i == 0 || t[i - 1] == '\n'))
            starts.push_back(i);
    // A last section without a record line gives no record.
    int records = (int)starts.size();
    if (records > 0) {
        int last = starts.back();
        const char *nl = (const char *)memchr(t + last, '\n', (size_t)(len - last));
        int after = nl ? (int)(nl - t) + 1 : len;
        bool empty = true;
        for (int i = after; i < len && empty; i++)
            if (t[i] != '\n')
                empty = false;
        if (empty)
            records--;
    }
    if (records <= keep)
        return records;
    int from = starts[(size_t)(records - keep)];
    text = text.Mid(from);
    return keep;
}

int KeepCopyOf(const FILENAME &path, const char *kind, long long now, STRING &copyname) {
    OSYSTIME day = TimeToSystemTime(now);
    STRING name = path.GetFileName().Path;
    STRING base;
    base.Printf("%s.%s-%04d-%02d-%02d", name.Buffer ? name.Buffer : "", kind, day.Year, day.Month, day.Day);
    FILENAME folder = path.GetDirectory();
    STRING original;
    int haveoriginal = -1;   // read when a copy of the same size is found
    for (int n = 1; n < 100; n++) {
        STRING candidate = base;
        if (n > 1)
            candidate.AppendPrintf("-%d", n);
        FILENAME copy(folder, candidate);
        if (copy.Exists()) {
            // The same bytes copied before: the file is kept aside already.
            STRING kept;
            if (copy.GetSize() == path.GetSize() && haveoriginal < 0)
                haveoriginal = BINARY::Load(original, path, "rb") ? 1 : 0;
            if (haveoriginal > 0 && copy.GetSize() == path.GetSize() && BINARY::Load(kept, copy, "rb") &&
                kept.StrLen == original.StrLen &&
                (original.StrLen == 0 || memcmp(kept.Buffer, original.Buffer, (size_t)original.StrLen) == 0)) {
                copyname = candidate;
                return 1;
            }
            continue;
        }
        if (!path.Copy(copy, 0) || copy.GetSize() != path.GetSize()) {
            LogitPrint("KeepCopyOf %s: no copy %s\n", path.Text(), candidate.Buffer);
            copy.Delete();
            return 0;
        }
        copyname = candidate;
        return 1;
    }
    return 0;
}
