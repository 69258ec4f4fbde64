// abookconv: turns a CSV text file of phone numbers and names into the caller
// address book, a record-list file such as "callers.inf".
//
//   abookconv <source file> <destination file>
//
// The lines of the source become records as abookcsv.h describes.
//
// All output goes to standard output. The exit code is 0, except when the
// destination file could not be written: then 1.
#include <stdio.h>

#include "abookcsv.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/osysfile.h"

namespace {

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

void ReportWrongLine(int line, void *) { printf("Line %d has wrong syntax, ignored\n", line); }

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
    int lines = AbookCsvRead(in, list, ReportWrongLine, NULL);
    fclose(in);

    if (!list.Save(destination)) {
        printf("\nOutput file %s could not be written, %d lines read but nothing saved\n\n", destination.Text(),
               lines);
        return 1;
    }
    printf("\n%d lines read and processed, finished\n\n", lines);
    return 0;
}
