// The record-list file and the line-list file on arbitrary files: read
// without a question; a record list written again (the text form Save
// writes, in text mode) reads back as the same records, and the line list
// holds the lines of the file as the whole-file reader sees them in text
// mode, a second reader of the same files.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzhooks.h"
#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/stringarray.h"

namespace {

std::string Text(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

// The record's text form: equal forms, equal records (the form is checked
// against the record by the record fuzzer).
std::string Form(const HASH &h) {
    STRING t;
    h.SaveToString(t);
    return Text(t);
}

// The file Save writes: the text form with CR LF line ends.
std::string FileOf(HASHLIST &list) {
    STRING text("");
    list.AppendText(text);
    std::string file;
    for (int i = 0; i < text.StrLen; i++) {
        if (text.Buffer[i] == '\n')
            file += '\r';
        file += text.Buffer[i];
    }
    return file;
}

void CheckRecordList(const char *name) {
    HASHLIST list;
    int count = list.Load(FILENAME(name));
    FUZZ_CHECK(count == list.GetItemCount(), "Load answered %d for %d records", count, list.GetItemCount());
    std::string file = FileOf(list);
    FuzzWriteFile("again.inf", file.data(), file.size());
    HASHLIST again;
    again.Load(FILENAME("again.inf"));
    // A last record without any line has no line in the file either: a last
    // section without lines gives no record.
    int expect = count;
    if (count > 0 && Form(*list.GetItem(count - 1)).empty())
        expect--;
    FUZZ_CHECK(again.GetItemCount() == expect, "%d records read back as %d", count, again.GetItemCount());
    for (int i = 0; i < expect; i++)
        FUZZ_CHECK(Form(*list.GetItem(i)) == Form(*again.GetItem(i)), "record %d differs after a save", i);
}

void CheckLineList(const char *name) {
    STRING whole;
    FUZZ_CHECK(BINARY::Load(whole, FILENAME(name), "r"), "the file cannot be read");
    std::vector<std::string> lines;
    std::string content = Text(whole);
    size_t at = 0;
    while (at < content.size()) {
        size_t lf = content.find('\n', at);
        if (lf == std::string::npos) {
            lines.push_back(content.substr(at));
            break;
        }
        lines.push_back(content.substr(at, lf - at));
        at = lf + 1;
    }
    for (int unescape = 0; unescape < 2; unescape++) {
        STRINGARRAY array(64);
        int n = array.Load(FILENAME(name), unescape);
        FUZZ_CHECK(n == (int)lines.size() && n == array.GetItemCount(), "%d lines read, %zu in the file", n,
                   lines.size());
        for (int i = 0; i < n; i++) {
            std::string item = Text(*array.GetItem(i));
            // Lines without a backslash have nothing to unescape.
            if (!unescape || lines[(size_t)i].find('\\') == std::string::npos)
                FUZZ_CHECK(item == lines[(size_t)i], "line %d differs (unescape %d)", i, unescape);
        }
    }
}

void CheckFromString(const uint8_t *data, size_t size) {
    STRING text;
    text.Make((int)size, data);
    int sections = 0;
    for (size_t i = 0; i + 1 < size; i++)
        if (data[i] == '[' && data[i + 1] == '#' && (i == 0 || data[i - 1] == '\n'))
            sections++;
    HASHLIST list;
    int count = list.FromString(text);
    FUZZ_CHECK(count == list.GetItemCount(), "FromString answered %d for %d records", count, list.GetItemCount());
    FUZZ_CHECK(count <= sections + 1, "%d records from %d section lines", count, sections);
    STRING again = list.ToString();
    HASHLIST back(again);
    FUZZ_CHECK(back.GetItemCount() == count, "%d records read back as %d", count, back.GetItemCount());
    for (int i = 0; i < count; i++)
        FUZZ_CHECK(Form(*list.GetItem(i)) == Form(*back.GetItem(i)), "record %d differs after ToString", i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > (1 << 20))
        return 0;
    const char *name = FuzzWriteFile("input.inf", data, size);
    CheckRecordList(name);
    CheckLineList(name);
    CheckFromString(data, size);
    return 0;
}
