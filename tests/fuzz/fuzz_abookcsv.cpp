// The address-book converter's CSV reading on arbitrary files: every line
// with a ";" becomes one record, every other line is counted as wrong, and
// the address book written from the records reads back the same.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "abookcsv.h"
#include "fuzzhooks.h"

namespace {

// Goes by StrLen, so zero bytes inside a text are kept; a string without a buffer counts as empty.
std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

std::string Form(const HASH &h) {
    STRING t;
    h.SaveToString(t);
    return Text(t);
}

void CountWrong(int line, void *context) {
    int *wrong = (int *)context;
    // Lines are numbered from 1, so the third wrong line, reported with a count of 2, cannot have
    // a number below 3.
    FUZZ_CHECK(line > *wrong, "line %d reported after %d", line, *wrong);
    (*wrong)++;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > (1 << 20))
        return 0;
    // The stream is opened for reading only, so nothing is written through the pointer whose const
    // is cast away.
    FILE *in = fmemopen(size ? (void *)data : (void *)"", size, "r");
    FUZZ_CHECK(in != NULL, "no stream");
    HASHLIST list;
    int wrong = 0;
    int lines = AbookCsvRead(in, list, CountWrong, &wrong);
    fclose(in);
    FUZZ_CHECK(lines == wrong + list.GetItemCount(), "%d lines: %d wrong, %d records", lines, wrong,
               list.GetItemCount());
    for (int i = 0; i < list.GetItemCount(); i++) {
        HASH *h = list.GetItem(i);
        // A record holds Name and just one other key, so the loop below finds at most one number
        // in it.
        FUZZ_CHECK(h->Keys.GetItemCount() == 2 && h->Exists("Name"), "record %d has %d names", i,
                   h->Keys.GetItemCount());
        const STRING *name = h->Get("Name");
        std::string n = Text(*name);
        // front and back are undefined on an empty string, so that case is tested first.
        FUZZ_CHECK(n.empty() || (n.front() != ' ' && n.back() != ' '), "record %d: name with blanks at its ends", i);
        for (const char *key : {"Number", "NumberFax", "NumberMobile"})
            if (h->Exists(key)) {
                std::string number = Text(*h->Get(key));
                FUZZ_CHECK(number.find_first_of(" -/+") == std::string::npos, "record %d: number %s", i,
                           number.c_str());
            }
    }

    // The address book as the converter saves it, read back.
    STRING text("");
    list.AppendText(text);
    std::string file;
    for (int i = 0; i < text.StrLen; i++) {
        // Each line feed gets a carriage return before it, as writing in text mode on Windows
        // does.
        if (text.Buffer[i] == '\n')
            file += '\r';
        file += text.Buffer[i];
    }
    FuzzWriteFile("callers.inf", file.data(), file.size());
    HASHLIST back;
    back.Load(FILENAME("callers.inf"));
    FUZZ_CHECK(back.GetItemCount() == list.GetItemCount(), "%d records read back as %d", list.GetItemCount(),
               back.GetItemCount());
    // The counts were found equal above, so the index is valid in both lists. Comparing the saved
    // form covers all keys at once.
    for (int i = 0; i < list.GetItemCount(); i++)
        FUZZ_CHECK(Form(*list.GetItem(i)) == Form(*back.GetItem(i)), "record %d differs after a save", i);
    return 0;
}
