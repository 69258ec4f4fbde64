// The reader of the area-code files.
#include "app/core/areacodes.h"

#include "merrow/base/arvex.h"

namespace {

// Direct comparisons accept bytes above 127, which isspace may not take as a negative char. The
// line feed is missing because it ends a line.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// "49 30 Berlin" becomes 49, tab, 30, tab, Berlin. The item is set only on success and keeps its
// value otherwise.
int AreaCodeLineToItem(const char *line, int length, STRING &item) {
    if (!line || length <= 0)
        return 0;
    int p = 0;
    while (p < length && IsBlank(line[p]))
        p++;
    if (p == length || line[p] == ';')
        return 0;
    int code = p;
    while (p < length && IsDigit(line[p]))
        p++;
    int codelength = p - code;
    int gap = p;
    while (p < length && IsBlank(line[p]))
        p++;
    // If p is still at gap, no blank followed the digits: "49x" is no entry.
    if (codelength == 0 || p == gap)
        return 0;
    int area = p;
    while (p < length && (IsDigit(line[p]) || line[p] == '*'))
        p++;
    int arealength = p - area;
    gap = p;
    while (p < length && IsBlank(line[p]))
        p++;
    if (arealength == 0 || p == gap)
        return 0;
    // The name runs to the end of the line or to a zero byte.
    int name = p;
    while (p < length && line[p] != 0)
        p++;
    int namelength = p - name;
    if (namelength == 0)
        return 0;
    // A leading "*" empties the area field, whatever follows it in the run; "30*" stays as it is.
    if (line[area] == '*')
        arealength = 0;
    STRING text;
    text.Make(0, "");
    text.Append(line + code, codelength);
    text.Append("\t", 1);
    text.Append(line + area, arealength);
    text.Append("\t", 1);
    // Tabs are replaced from the name onwards only, so the two separators survive.
    int at = text.StrLen;
    text.Append(line + name, namelength);
    for (int i = at; i < text.StrLen; i++)
        if (text.Buffer[i] == '\t')
            text.Buffer[i] = ' ';
    item = text;
    return 1;
}

// Items already in the table stay, so several files can be read into one table. Null bytes give 0.
int ParseAreaCodeText(const char *bytes, int length, STRINGARRAY &table) {
    int added = 0;
    int start = 0;
    while (bytes && start < length) {
        int end = start;
        while (end < length && bytes[end] != '\n')
            end++;
        int linelength = end - start;
        // One carriage return before the line feed (or the file's end)
        // belongs to the line end.
        if (linelength > 0 && bytes[end - 1] == '\r')
            linelength--;
        STRING item;
        if (AreaCodeLineToItem(bytes + start, linelength, item)) {
            table.AddItem(item);
            added++;
        }
        // Steps over the line feed, so an empty line moves on as well and the loop ends.
        start = end + 1;
    }
    return added;
}

// A file that can be read but holds no entry gives 0, not -1.
int ReadAreaCodeFile(const FILENAME &path, STRINGARRAY &table) {
    STRING bytes;
    if (!BINARY::Load(bytes, path, "rb"))
        return -1;
    int n = ParseAreaCodeText(bytes.Buffer, bytes.Buffer ? bytes.StrLen : 0, table);
    LogitPrint("ReadAreaCodeFile %s: %d areas\n", path.Text(), n);
    return n;
}
