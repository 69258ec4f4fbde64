// The common base of the media objects: sounds and page images.
//
// A media object is a format text ("SOUND WAV16:8000", "IMAGE SFF:") that
// names its family, kind and parameters, plus its bytes. The kinds fill in
// loading, saving and their type name.
//
// Platform-neutral: no system headers.
#pragma once

#include "merrow/base/strings.h"

class FILENAME;

class ABSTRACT {
public:
    STRING Format;      // the format text, code page 1252
    STRINGBASE Data;    // the samples or page bytes; grows in large blocks

    // blocksize: the allocation granule of Data (STRINGFLAG_DYNABLOCK is set).
    ABSTRACT(const char *format, int blocksize) : Format(format), Data(blocksize) {
        Data.Flags |= STRINGFLAG_DYNABLOCK;
    }
    ABSTRACT(const void *bytes, int len, const char *format, int blocksize)
        : Format(format), Data(bytes, len, blocksize) {
        Data.Flags |= STRINGFLAG_DYNABLOCK;
    }
    virtual ~ABSTRACT() {}

    virtual BOOL Load(const FILENAME &file) = 0;
    virtual BOOL Save(const FILENAME &file) = 0;
    virtual STRING GetTypeName() = 0;

    const STRING &GetFormat() const { return Format; }

private:
    ABSTRACT(const ABSTRACT &);
    ABSTRACT &operator=(const ABSTRACT &);
};
