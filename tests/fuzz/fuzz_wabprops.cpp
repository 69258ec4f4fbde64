// What the Windows Address Book reader makes of a contact's property values,
// on property arrays built from arbitrary bytes: any tag, any type, NULL
// and empty texts, multi-valued texts. Every named text is read and the
// contact made; its numbers hold none of " /-()" and a multi-valued text
// ends each value with "\r\n". Nothing may assert.
//
// Input: a name length and name, then properties: a 32-bit tag (little
// endian) and by its type a text (length byte, 0xFF: NULL), a list of texts
// (count byte, then texts), binary bytes (length byte), else 8 raw bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/wabprops.h"
#include "fuzzhooks.h"

namespace {

struct READER {
    const uint8_t *Data;
    size_t Size, At = 0;
    bool Byte(uint8_t &b) {
        if (At >= Size)
            return false;
        b = Data[At++];
        return true;
    }
    // A text into storage; NULL for 0xFF.
    bool Text(std::vector<std::string *> &storage, char *&out) {
        uint8_t n;
        if (!Byte(n))
            return false;
        if (n == 0xFF) {
            out = NULL;
            return true;
        }
        size_t len = n <= Size - At ? n : Size - At;
        storage.push_back(new std::string((const char *)Data + At, len));
        At += len;
        out = &(*storage.back())[0];
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInstallHooks();
    if (size > 1 << 14)
        return 0;
    READER in{data, size};
    std::vector<std::string *> texts;
    std::vector<std::vector<char *>> lists;
    lists.reserve(256);
    std::vector<WABPROPVALUE> props;
    char *name = NULL;
    in.Text(texts, name);
    while (in.At + 4 <= size && props.size() < 256) {
        WABPROPVALUE v;
        memset(&v, 0, sizeof(v));
        memcpy(&v.ulPropTag, data + in.At, 4);
        in.At += 4;
        switch (v.ulPropTag & 0xFFFF) {
        case WABPT_STRING8:
            in.Text(texts, v.Value.lpszA);
            break;
        case WABPT_MVSTRING8: {
            uint8_t count = 0;
            in.Byte(count);
            lists.emplace_back();
            for (int i = 0; i < count; i++) {
                char *t = NULL;
                if (!in.Text(texts, t))
                    break;
                lists.back().push_back(t);
            }
            v.Value.MVszA.cValues = (uint32_t)lists.back().size();
            v.Value.MVszA.lppszA = lists.back().empty() ? NULL : lists.back().data();
            break;
        }
        case WABPT_BINARY: {
            char *bytes = NULL;
            in.Text(texts, bytes);
            v.Value.bin.cb = bytes ? (uint32_t)strlen(bytes) : 0;
            v.Value.bin.lpb = (uint8_t *)bytes;
            break;
        }
        default: {
            size_t n = size - in.At < 8 ? size - in.At : 8;
            memcpy(&v.Value, data + in.At, n);
            in.At += n;
            break;
        }
        }
        props.push_back(v);
    }
    const WABPROPVALUE *values = props.empty() ? NULL : props.data();
    uint32_t count = (uint32_t)props.size();
    for (int i = 0; kWabPropertyNames[i]; i++) {
        STRING text = WabNamedText(values, count, kWabPropertyNames[i]);
        if (!text.Buffer)
            abort();
    }
    for (const WABPROPVALUE &v : props) {
        if ((v.ulPropTag & 0xFFFF) != WABPT_MVSTRING8)
            continue;
        // The first value of this id decides; a multi-valued one ends each value with CR LF.
        const WABPROPVALUE *first = NULL;
        for (const WABPROPVALUE &w : props)
            if ((w.ulPropTag >> 16) == (v.ulPropTag >> 16)) {
                first = &w;
                break;
            }
        if (first != &v)
            continue;
        STRING text = WabPropertyText(values, count, (v.ulPropTag & 0xFFFF0000u) | WABPT_STRING8);
        int lines = 0;
        for (int k = 0; k + 1 < text.StrLen; k++)
            if (text.Buffer[k] == '\r' && text.Buffer[k + 1] == '\n')
                lines++;
        if (lines < (int)v.Value.MVszA.cValues)
            abort();
    }
    WABITEM item = WabItemOf(STRING(name ? name : ""), values, count);
    for (const STRING *n : {&item.HomePhone, &item.HomeFax, &item.CellPhone, &item.BusinessPhone, &item.BusinessFax})
        if (!n->Buffer || strpbrk(n->Buffer, " /-()"))
            abort();
    for (std::string *t : texts)
        delete t;
    return 0;
}
