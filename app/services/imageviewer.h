// The fax viewer: a window that pages, zooms, rotates, prints, copies and
// saves a fax, and can delete its call record. Several may be open; each
// deletes itself (and its image) when closed.
//
// What is here is what the application core calls. The bodies are stand-ins
// until the call services bring the viewer: no window; the image is kept and
// deleted with the viewer.
//
// Platform-neutral: no system headers.
#pragma once

class BASEIMAGE;
class WINDOW;

class IMAGEVIEWER {
public:
    // The fax image (taken over), the caption, the owner window and the id
    // of its call record (-1: none).
    IMAGEVIEWER(BASEIMAGE *image, const char *caption, WINDOW *owner, int recordid);
    virtual ~IMAGEVIEWER();

private:
    BASEIMAGE *pImage;
    IMAGEVIEWER(const IMAGEVIEWER &);
    IMAGEVIEWER &operator=(const IMAGEVIEWER &);
};
