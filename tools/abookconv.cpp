// abookconv: turns a CSV text file of phone numbers and names into the caller
// address book, a record-list file such as "callers.inf".
//
//   abookconv <source file> <destination file>
//
// Each line of the source is a record of fields separated by ";" (no ";"
// inside quotes): the number, the name, and further fields that are ignored.
// Each accepted line becomes one record with "Name" and the number under
// "NumberMobile" (the name contains "Handy"), "NumberFax" (it contains "Fax")
// or "Number". Lines are read at most 511 bytes at a time; a longer line comes
// in pieces, each taken as a line of its own.
//
// All output goes to standard output. The exit code is 0, except when the
// destination file could not be written: then 1.
#include <stdio.h>
#include <string.h>

#include "merrow/hash.h"
#include "merrow/hashlist.h"
#include "merrow/osysfile.h"
#include "merrow/strings.h"

namespace {

const int kLineBytes = 512;   // one read: at most 511 bytes and the terminator

void PrintUsage() {
    printf("\n");
    printf("abookconv - Converts a CSV file into an Ondel address book\n");
    printf("\n");
    printf("First entry must be phone number, second entry must be name, additional entries will be ignored\n");
    printf("Separator character is ;\n");
    printf("Entries can be enclosed by \"\n");
    printf("\n");
    printf("Syntax: abookconv <source file> <destination file>\n");
    printf("Example: abookconv \"c:\\\\adrbuch.csv\" \"c:\\\\callers.inf\"\n");
    printf("\n\n");
}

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

int main(int argc, char **argv) {
    if (argc != 3) {
        PrintUsage();
        return 0;
    }
    FILENAME source(argv[1]);
    FILENAME destination(argv[2]);

    // Others may hold the file open, also for writing (a spreadsheet).
    FILE *in = FILENAME::fsopen(source, "r", FILENAME_SHARE_DENYNO);
    if (!in) {
        printf("Input file could not be opened, convertion aborted\n\n");
        return 0;
    }

    HASHLIST list;
    int lines = 0;
    char buffer[kLineBytes];
    while (fgets(buffer, sizeof(buffer), in)) {
        if (buffer[0] == 0)
            continue;
        lines++;
        STRING line(buffer);
        if (line.PosChar(';') < 0) {
            printf("Line %d has wrong syntax, ignored\n", lines);
            continue;
        }
        STRING name = CleanName(line.Token(1, ";", STRINGTOKEN_EMPTYTEXT));
        STRING number = CleanNumber(line.Token(0, ";", STRINGTOKEN_EMPTYTEXT));
        HASH record;
        record["Name"] = name;
        record[NumberKey(name)] = number;
        list.AddItem(record);
    }
    fclose(in);

    if (!list.Save(destination)) {
        printf("\nOutput file %s could not be written, %d lines read but nothing saved\n\n", destination.Text(),
               lines);
        return 1;
    }
    printf("\n%d lines read and processed, finished\n\n", lines);
    return 0;
}
