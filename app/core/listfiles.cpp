// Readers of the ".dat" files of older versions and of the secondary caller
// file in CSV form.
#include "app/core/listfiles.h"

#include "app/core/callers.h"
#include "merrow/base/arvex.h"
#include "merrow/base/stringarray.h"

// Reads line-based list files into HASHLISTs, using tables that give the key for each column by
// position, so the order of names in a table is the file format. ReadDatFile splits lines at tabs
// and stores the fields present; ReadSecondaryCsvFile splits at semicolons and passes each entry
// through CALLERS::CompleteEntry. Both insert the records at positions 0, 1 and so on, in file
// order.
const char *const kCallListDatFields[] = {"Canonical", "CallerDescription", "TargetDescription", "DateTime",
                                          "Status",    "Type",              "LTime"};
const int kCallListDatFieldCount = (int)(sizeof(kCallListDatFields) / sizeof(kCallListDatFields[0]));
const char *const kCallersDatFields[] = {"Number", "Name", "Blink", "Sound", "NoPopup", "AutoReject"};
const int kCallersDatFieldCount = (int)(sizeof(kCallersDatFields) / sizeof(kCallersDatFields[0]));
const char *const kTargetsDatFields[] = {"Number",  "Name",    "DoColor",  "BackColor", "TextColor", "Sound",
                                         "RunProg", "Program", "ProgParm", "Ignore",    "ProgClick"};
const int kTargetsDatFieldCount = (int)(sizeof(kTargetsDatFields) / sizeof(kTargetsDatFields[0]));

namespace {

const char kCsvPadding[] = ";;;;;;;;;;";
const char *const kCsvFields[] = {"Number", "Name", "Blink", "Sound", "NoPopup"};
const char kNumberDecoration[] = " /-()";

} // namespace

void DatLineToRecord(const STRING &line, const char *const *fields, int fieldcount, HASH &record) {
    STRING text(line);
    text.EnsureBuffer();
    for (int i = 0; i < fieldcount; i++) {
        STRING field = text.Token(i, "\t");
        if (!field.Buffer)
            break;   // the line has no more fields
        record[fields[i]] = field;
    }
}

int ReadDatFile(const FILENAME &path, const char *const *fields, int fieldcount, HASHLIST &list) {
    STRINGARRAY lines;
    int n = lines.Load(path, 1);
    if (n == 0) {
        unsigned long long size = path.GetSize();
        // A file that has content but yields no line is reported as -1, so the caller can tell it
        // from an empty one, which returns 0.
        if (size != FILENAME_NOSIZE && size > 0) {
            LogitPrint("ReadDatFile %s holds %lu bytes but reads no line\n", path.Text(), (unsigned long)size);
            return -1;
        }
    }
    for (int i = 0; i < n; i++) {
        HASH record;
        DatLineToRecord(*lines.GetItem(i), fields, fieldcount, record);
        // Inserting at i puts the file's records ahead of those already in the list.
        list.InsertItem(i, record);
    }
    return n;
}

void SecondaryCsvLineToEntry(const STRING &line, HASH &entry) {
    STRING text(line);
    text.EnsureBuffer();
    // The added separators guarantee the five columns read below, so a line such as "123;Ann"
    // gives empty texts for the last three.
    text.Append(kCsvPadding);
    for (int i = 0; i < (int)(sizeof(kCsvFields) / sizeof(kCsvFields[0])); i++) {
        STRING field = text.Token(i, ";", STRINGTOKEN_EMPTYTEXT);
        field.Trim('B', "\"");
        entry[kCsvFields[i]] = field;
    }
    CALLERS::CompleteEntry(entry);
    // Cleaning the number after the completion works because Number already exists, and the lock
    // set there stops only new keys. "(030) 12-34/5" becomes "03012345".
    entry["Number"].RemoveChars(kNumberDecoration);
}

int ReadSecondaryCsvFile(const FILENAME &path, HASHLIST &list) {
    STRINGARRAY lines;
    int n = lines.Load(path, 1);
    for (int i = 0; i < n; i++) {
        HASH entry;
        SecondaryCsvLineToEntry(*lines.GetItem(i), entry);
        list.InsertItem(i, entry);
    }
    return n;
}
