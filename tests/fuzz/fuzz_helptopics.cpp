// The help file's topic list on arbitrary files: each input is the list
// beside a help file; every topic read must be a non-empty word without
// blanks, and a line gives at most one topic. The first line of the input
// also goes to the line parser directly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzhooks.h"
#include "merrow/window/helpfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    FILE *f = fopen("fuzz.chmids", "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    STRINGARRAY topics(64);
    int n = HELPFILE::ReadTopicList("fuzz.chm", topics);
    if (n != topics.GetItemCount())
        abort();
    size_t lines = 1;
    for (size_t i = 0; i < size; i++)
        if (data[i] == '\n')
            lines++;
    if ((size_t)n > lines)
        abort();
    for (int i = 0; i < n; i++) {
        const STRING *t = topics.GetItem(i);
        if (!t || t->IsEmpty() || t->StrLen > HELPFILE_MAXLINE || strpbrk(t->Buffer, " \t\r\n"))
            abort();
    }

    std::string first((const char *)data, size);
    first = first.substr(0, first.find_first_of(std::string("\n\0", 2)));
    STRING topic;
    if (HELPFILE::ParseTopicLine(first.c_str(), topic) && (topic.IsEmpty() || strpbrk(topic.Buffer, " \t\r\n")))
        abort();
    return 0;
}
