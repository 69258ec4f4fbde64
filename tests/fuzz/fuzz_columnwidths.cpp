// The list view's stored column widths (a registry value that anyone can
// edit) on arbitrary text: every width it yields belongs to a non-empty field
// of the text, the columns in rising order and below the number of fields.
// Nothing may assert.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzhooks.h"
#include "merrow/window/controllogic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > 4096)
        return 0;
    // The value as the list view hands it over: the bytes read, terminated.
    std::string text((const char *)data, size);
    text = text.substr(0, strlen(text.c_str()));
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == '|')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    std::vector<COLUMNWIDTH> widths = ParseColumnWidths(text.c_str());
    int previous = -1;
    for (const COLUMNWIDTH &w : widths) {
        if (w.Column <= previous || w.Column >= (int)fields.size())
            abort();
        if (fields[(size_t)w.Column].empty())
            abort();
        previous = w.Column;
    }
    // Widths written and read back are the same widths.
    std::vector<int> numbers;
    for (const COLUMNWIDTH &w : widths)
        numbers.push_back(w.Width);
    STRING stored = FormatColumnWidths(numbers);
    std::vector<COLUMNWIDTH> again = ParseColumnWidths(stored.Buffer);
    if (again.size() != widths.size())
        abort();
    for (size_t i = 0; i < again.size(); i++)
        if (again[i].Column != (int)i || again[i].Width != widths[i].Width)
            abort();
    return 0;
}
