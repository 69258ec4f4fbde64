// The address-book converter's CSV reading (see abookcsv.h).
#include "abookcsv.h"

#include <string.h>

#include "merrow/base/strings.h"

namespace {

// The name field: line ends at its end, then blanks, quotes and blanks again
// at both ends.
STRING CleanName(const STRING &field) {
    STRING name(field);
    name.EnsureBuffer();
    name.Trim('R', "\r\n");
    name.Trim('B', " ");
    name.Trim('B', "\"");
    name.Trim('B', " ");
    return name;
}

// The number field: quotes at both ends, then every blank, "-" and "/"; a
// "+" becomes "00".
STRING CleanNumber(const STRING &field) {
    STRING number(field);
    number.EnsureBuffer();
    number.Trim('B', "\"");
    number.RemoveChars(" -/");
    number.Replace("+", "00", TRUE);
    return number;
}

// The key of the number, from the cleaned name (letter case counts).
const char *NumberKey(const STRING &name) {
    const char *text = name.Buffer ? name.Buffer : "";
    if (strstr(text, "Handy"))
        return "NumberMobile";
    if (strstr(text, "Fax"))
        return "NumberFax";
    return "Number";
}

} // namespace

BOOL AbookCsvRecord(const char *line, HASH &record) {
    STRING text(line);
    if (text.PosChar(';') < 0)
        return FALSE;
    STRING name = CleanName(text.Token(1, ";", STRINGTOKEN_EMPTYTEXT));
    STRING number = CleanNumber(text.Token(0, ";", STRINGTOKEN_EMPTYTEXT));
    record["Name"] = name;
    record[NumberKey(name)] = number;
    return TRUE;
}

int AbookCsvRead(FILE *in, HASHLIST &list, void (*wrongline)(int line, void *context), void *context) {
    int lines = 0;
    char buffer[ABOOKCSV_LINEBYTES];
    while (fgets(buffer, sizeof(buffer), in)) {
        if (buffer[0] == 0)
            continue;
        lines++;
        HASH record;
        if (!AbookCsvRecord(buffer, record)) {
            if (wrongline)
                wrongline(lines, context);
            continue;
        }
        list.AddItem(record);
    }
    return lines;
}
