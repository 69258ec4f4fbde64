// The fax viewer: the stand-in until the call services bring it.
#include "app/services/imageviewer.h"

#include "merrow/base/arvex.h"
#include "merrow/media/images.h"

IMAGEVIEWER::IMAGEVIEWER(BASEIMAGE *image, const char *caption, WINDOW *owner, int recordid) : pImage(image) {
    (void)owner;
    LogitPrint("IMAGEVIEWER::IMAGEVIEWER %s record %d (stand-in: no window)\n", caption ? caption : "", recordid);
}

IMAGEVIEWER::~IMAGEVIEWER() {
    delete pImage;
    pImage = 0;
}
