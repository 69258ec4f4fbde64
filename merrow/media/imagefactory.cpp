// Page images: the factory of the kinds by their format text (see images.h).
// A file of its own: the text kind draws with GDI in Windows builds, and
// programs without window code (the port monitor) link the other kinds
// without it.
#include "merrow/media/images.h"

#include "merrow/base/arvex.h"

BASEIMAGE *CreateImage(const char *format) {
    ARVASSERT(STRING(format).Word(0)=="IMAGE");
    STRING type = STRING(format).Word(1).Token(0, ":");
    BASEIMAGE *pReturnImage = NULL;
    if (type == "SFF")
        pReturnImage = new SFFIMAGE(format, 4096);
    else if (type == "BMP")
        pReturnImage = new BMPIMAGE(format, 4096);
#ifdef _WIN32
    else if (type == "TEXT")
        pReturnImage = new TEXTIMAGE(format, 4096);
#endif
    ARVASSERTINFO(pReturnImage, "%s", type.Buffer ? type.Buffer : "");
    return pReturnImage;
}

