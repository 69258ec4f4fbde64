// A print device that records what is drawn.
#include "printrecorder.h"

#include <stdint.h>

namespace {

// Works in UTF-16 units. A valid surrogate pair becomes one code point, while a lone surrogate
// falls through to the three-byte branch and is encoded as it stands. With count 0 the text is not
// touched, which lets BeginDoc pass a null name.
std::string Utf8(const UNICHAR *text, int count) {
    std::string out;
    for (int i = 0; i < count; i++) {
        unsigned u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // For the pair D83D DE00 this gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra i++
            // keeps the low half from being encoded again.
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        }
        if (u < 0x80) {
            out += (char)u;
        } else if (u < 0x800) {
            out += (char)(0xC0 | (u >> 6));
            out += (char)(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            // U+20AC takes this branch and becomes E2 82 AC.
            out += (char)(0xE0 | (u >> 12));
            out += (char)(0x80 | ((u >> 6) & 0x3F));
            out += (char)(0x80 | (u & 0x3F));
        } else {
            out += (char)(0xF0 | (u >> 18));
            out += (char)(0x80 | ((u >> 12) & 0x3F));
            out += (char)(0x80 | ((u >> 6) & 0x3F));
            out += (char)(0x80 | (u & 0x3F));
        }
    }
    return out;
}

} // namespace

RECORDINGPRINTDEVICE::RECORDINGPRINTDEVICE() = default;
RECORDINGPRINTDEVICE::~RECORDINGPRINTDEVICE() = default;

// Returns copies in the order of recording, so the result stays valid while Records grows.
std::vector<PRINTRECORD> RECORDINGPRINTDEVICE::Of(const std::string &op, int page) const {
    std::vector<PRINTRECORD> out;
    for (const PRINTRECORD &r : Records)
        if (r.Op == op && (page <= 0 || r.Page == page))
            out.push_back(r);
    return out;
}

// The page is stamped here and nowhere else, so a caller must bring Pages up to date before it
// records.
void RECORDINGPRINTDEVICE::Record(PRINTRECORD r) {
    r.Page = Pages;
    Records.push_back(r);
}

// A handle is the font's position in CreatedFonts counted from 1. That list never shrinks, so a
// freed font still resolves. The pointer holds only until NewFont grows the list.
const PRINTLOGFONT *RECORDINGPRINTDEVICE::FontOf(void *font) const {
    intptr_t n = (intptr_t)font;
    if (n < 1 || n > (intptr_t)CreatedFonts.size())
        return nullptr;
    return &CreatedFonts[(size_t)(n - 1)];
}

BOOL RECORDINGPRINTDEVICE::Dialog(PRINTDIALOGREQUEST &request) {
    // Stored before any answer is filled in, so Requests shows what the caller asked for.
    Requests.push_back(request);
    if (DC)
        Error("Dialog while a device context is held");
    if (!DialogGivesDC)
        return FALSE;
    DC = (void *)(intptr_t)0xDC0;
    // A new device context starts a new job: page numbers count from 0 again, while Records,
    // Errors and the fonts carry on from earlier jobs.
    InDoc = InPage = Pages = 0;
    Align = 0;
    CurX = CurY = 0;
    Selected = nullptr;
    if (AnswerPages) {
        request.FromPage = Answer.FromPage;
        request.ToPage = Answer.ToPage;
    }
    if (AnswerCopies)
        request.Copies = Answer.Copies;
    // Unlike the pages and the copies, the selection is answered without a switch.
    request.Selection = Answer.Selection;
    return TRUE;
}

int RECORDINGPRINTDEVICE::GetCaps(int index) {
    if (!DC) {
        Error("GetCaps without a device context");
        return 0;
    }
    switch (index) {
    case PRINTCAP_HORZRES:
        return HorzRes;
    case PRINTCAP_VERTRES:
        return VertRes;
    case PRINTCAP_LOGPIXELSX:
        return DpiX;
    case PRINTCAP_LOGPIXELSY:
        return DpiY;
    default:
        return 0;
    }
}

void *RECORDINGPRINTDEVICE::NewFont(const PRINTLOGFONT &font) {
    if (FailFonts)
        return nullptr;
    CreatedFonts.push_back(font);
    // The size after the push is the handle: the first font gets 1, so null stays free for failure
    // and for the device context's own font.
    void *handle = (void *)(intptr_t)CreatedFonts.size();
    Live.insert(handle);
    return handle;
}

// Returns the font selected before, so that the caller can put it back. An unknown font is noted
// as an error but still becomes the selected one.
void *RECORDINGPRINTDEVICE::UseFont(void *font) {
    if (!DC) {
        Error("UseFont without a device context");
        return nullptr;
    }
    if (font && !Live.count(font))
        Error("UseFont of a font that does not exist");
    void *previous = Selected;
    Selected = font;
    return previous;
}

void RECORDINGPRINTDEVICE::FreeFont(void *font) {
    if (!font)
        return;
    // Erasing also catches a second FreeFont of the same handle, since the first one took it out
    // of Live.
    if (!Live.erase(font))
        Error("FreeFont of a font that does not exist");
    // Applies only while a device context is held; FreeDC clears the selection, so a font may be
    // freed after it.
    if (DC && font == Selected)
        Error("FreeFont of the selected font");
}

int RECORDINGPRINTDEVICE::CharHeight() { return CharH; }

void RECORDINGPRINTDEVICE::TextSize(const UNICHAR *, int count, int *cx, int *cy) {
    *cx = CharW * count;
    *cy = CharH;
}

// Misuse is noted in Errors and the call still goes on and returns 1, as in the other page and
// document calls.
int RECORDINGPRINTDEVICE::BeginDoc(const UNICHAR *name) {
    if (!DC || InDoc)
        Error("BeginDoc without a device context or inside a document");
    InDoc = 1;
    Pages = 0;
    PRINTRECORD r;
    r.Op = "BeginDoc";
    int n = 0;
    // A null name leaves n at 0 and is recorded as empty text.
    while (name && name[n])
        n++;
    r.Text = Utf8(name, n);
    Record(r);
    return 1;
}

int RECORDINGPRINTDEVICE::BeginPage() {
    if (!InDoc || InPage)
        Error("BeginPage outside a document or inside a page");
    InPage = 1;
    // Counted before Record, so the first page's records carry 1. FinishPage leaves the count
    // alone and so carries the number of the page it ends.
    Pages++;
    // Each page needs its own PreparePage before Text; Stretch and Frame do not ask for it.
    Prepared = 0;
    PRINTRECORD r;
    r.Op = "BeginPage";
    Record(r);
    return 1;
}

int RECORDINGPRINTDEVICE::FinishPage() {
    if (!InPage)
        Error("FinishPage without a page");
    InPage = 0;
    PRINTRECORD r;
    r.Op = "FinishPage";
    Record(r);
    return 1;
}

int RECORDINGPRINTDEVICE::FinishDoc() {
    if (!InDoc || InPage)
        Error("FinishDoc outside a document or inside a page");
    InDoc = 0;
    PRINTRECORD r;
    r.Op = "FinishDoc";
    Record(r);
    return 1;
}

void RECORDINGPRINTDEVICE::FreeDC() {
    if (!DC)
        Error("FreeDC without a device context");
    DC = nullptr;
    Selected = nullptr;
    PRINTRECORD r;
    r.Op = "FreeDC";
    Record(r);
}

void RECORDINGPRINTDEVICE::PreparePage() { Prepared = 1; }

void RECORDINGPRINTDEVICE::SetAlign(unsigned int align) { Align = align; }

void RECORDINGPRINTDEVICE::SetPosition(int x, int y) {
    CurX = x;
    CurY = y;
}

void RECORDINGPRINTDEVICE::GetPosition(int *x, int *y) {
    *x = CurX;
    *y = CurY;
}

void RECORDINGPRINTDEVICE::Text(int x, int y, const UNICHAR *text, int count) {
    if (!InPage)
        Error("Text outside a page");
    if (!Prepared)
        Error("Text on a page that was not prepared");
    PRINTRECORD r;
    r.Op = "Text";
    r.Align = Align;
    r.Text = Utf8(text, count);
    // With the device context's own font selected there is no entry to copy, and the record keeps
    // its zeroed font.
    if (const PRINTLOGFONT *f = FontOf(Selected))
        r.Font = *f;
    const int width = CharW * count;
    // Here x and y are ignored. With CurX 100, CharW 50 and three units, the record gets X 100 and
    // CurX moves to 250. Without the flag the current position stays put.
    if (Align & PRINTALIGN_UPDATECP) {
        r.X = CurX;
        r.Y = CurY;
        CurX += width;
    } else {
        r.X = x;
        r.Y = y;
    }
    r.Width = width;
    r.Height = CharH;
    Record(r);
}

void RECORDINGPRINTDEVICE::Stretch(int x, int y, int width, int height, void *source, int w, int h) {
    if (!InPage)
        Error("Stretch outside a page");
    PRINTRECORD r;
    r.Op = "Stretch";
    r.X = x;
    r.Y = y;
    r.Width = width;
    r.Height = height;
    // Only the pointer is kept; the source's pixels are neither read nor copied.
    r.Source = source;
    r.SourceWidth = w;
    r.SourceHeight = h;
    Record(r);
}

void RECORDINGPRINTDEVICE::Frame(int x, int y, int width, int height) {
    if (!InPage)
        Error("Frame outside a page");
    PRINTRECORD r;
    r.Op = "Frame";
    r.X = x;
    r.Y = y;
    r.Width = width;
    r.Height = height;
    Record(r);
}
