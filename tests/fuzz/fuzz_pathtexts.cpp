// Date and path texts: any text read as a date with any span and factor gives
// nothing or a date written in its form; any text as a path through the
// environment expansion, the shell-string form, the relative form and the
// invalid-character replacement stays within its bounds and keeps its rules
// (at most 256 characters from the environment, no invalid character left).
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzhooks.h"
#include "merrow/base/osys.h"
#include "merrow/base/osysfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size < 12)
        return 0;
    OSYSDATETIME span;
    memset(&span, 0, sizeof(span));
    span.Day = (unsigned short)(data[0] | (data[1] << 8));
    span.Hour = (unsigned short)(data[2] | (data[3] << 8));
    span.Minute = (unsigned short)(data[4] | (data[5] << 8));
    span.Second = (unsigned short)(data[6] | (data[7] << 8));
    int factor = (int)((uint32_t)data[8] | ((uint32_t)data[9] << 8) | ((uint32_t)data[10] << 16) |
                       ((uint32_t)data[11] << 24));
    std::string text((const char *)data + 12, size - 12);
    text = text.substr(0, strlen(text.c_str()));

    STRING date = OSYS::AddToDateText(text.c_str(), span, factor);
    if (date.NotEmpty()) {
        short y, mo, d, h, mi, s;
        char tail;
        FUZZ_CHECK(sscanf(date.Buffer, "%hd-%hd-%hd %hd:%hd:%hd%c", &y, &mo, &d, &h, &mi, &s, &tail) == 6, "%s",
                   date.Buffer);
        FUZZ_CHECK(mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h < 24 && mi < 60 && s < 60, "%s", date.Buffer);
    }

    FILENAME env = FILENAME::FromEnvironment(text.c_str());
    FUZZ_CHECK(env.Path.StrLen <= 256, "%d", env.Path.StrLen);

    FILENAME path;
    path = text.c_str();
    STRING shell = path.AsShellStrings(1);
    STRING plain = path.AsShellStrings(0);
    (void)shell;
    (void)plain;
    FILENAME base;
    base = "C:\\Data";
    FILENAME relative(path);
    relative.MakeRelative(base);
    FUZZ_CHECK(relative.Path.StrLen <= path.Path.StrLen, "%s", relative.Text());

    FILENAME cleaned(path);
    cleaned.ReplaceInvalidChars(0, '_');
    FUZZ_CHECK(strpbrk(cleaned.Text(), "/\\:*?\"<>|") == NULL, "%s", cleaned.Text());
    return 0;
}
