// A print device that records what is drawn instead of printing it.
//
// The test sets the device's capabilities (printable size, resolution) and
// the character size that every font measures; the device keeps the current
// position the way a printer device context keeps it: text drawn under
// PRINTALIGN_UPDATECP starts at the current position, which then moves right
// by the text's width. Everything drawn is recorded with the page it was
// drawn on; misuse (drawing outside a page, a page outside the document,
// deleting the selected font, an unknown font) is recorded as an error.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "merrow/media/printlayout.h"

struct PRINTRECORD {
    std::string Op;       // "BeginDoc", "BeginPage", "FinishPage", "FinishDoc", "FreeDC", "Text",
                          // "Stretch", "Frame"
    int Page = 0;         // pages begun when it was drawn (1 = first page)
    int X = 0, Y = 0;     // where: the reference point of text, the rectangle's corner
    int Width = 0, Height = 0;
    unsigned int Align = 0;   // the alignment text was drawn with
    std::string Text;     // text as UTF-8; the document's name for BeginDoc
    PRINTLOGFONT Font{};  // the font text was drawn in
    void *Source = nullptr;   // the source of Stretch
    int SourceWidth = 0, SourceHeight = 0;   // the source's pixels that Stretch copies
};

class RECORDINGPRINTDEVICE : public PRINTDEVICE {
public:
    RECORDINGPRINTDEVICE();
    ~RECORDINGPRINTDEVICE() override;

    // ---- set by the test
    int HorzRes = 4800;
    int VertRes = 6800;
    int DpiX = 600;
    int DpiY = 600;
    int CharW = 50;             // the width of every character in every font
    int CharH = 100;            // the character height of every font
    int DialogGivesDC = 1;      // Dialog obtains a device context
    PRINTDIALOGREQUEST Answer{};   // what the dialog answers (FromPage, ToPage, Copies, Selection)
    int AnswerPages = 0;        // 1: the dialog sets FromPage and ToPage from Answer
    int AnswerCopies = 0;       // 1: the dialog sets Copies from Answer
    int FailFonts = 0;          // NewFont fails

    // ---- recorded
    std::vector<PRINTRECORD> Records;
    std::vector<std::string> Errors;
    std::vector<PRINTDIALOGREQUEST> Requests;   // every dialog request as it came
    std::vector<PRINTLOGFONT> CreatedFonts;     // every font made, in order

    // The records of one kind (and on one page when page > 0).
    std::vector<PRINTRECORD> Of(const std::string &op, int page = 0) const;
    // Fonts made and not yet freed.
    size_t LiveFonts() const { return Live.size(); }
    int HasDC() const { return DC != nullptr; }

    // ---- PRINTDEVICE
    BOOL Dialog(PRINTDIALOGREQUEST &request) override;
    void *GetDC() override { return DC; }
    int GetCaps(int index) override;
    void *NewFont(const PRINTLOGFONT &font) override;
    void *UseFont(void *font) override;
    void FreeFont(void *font) override;
    int CharHeight() override;
    void TextSize(const UNICHAR *text, int count, int *cx, int *cy) override;
    int BeginDoc(const UNICHAR *name) override;
    int BeginPage() override;
    int FinishPage() override;
    int FinishDoc() override;
    void FreeDC() override;
    void PreparePage() override;
    void SetAlign(unsigned int align) override;
    void SetPosition(int x, int y) override;
    void GetPosition(int *x, int *y) override;
    void Text(int x, int y, const UNICHAR *text, int count) override;
    void Stretch(int x, int y, int width, int height, void *source, int w, int h) override;
    void Frame(int x, int y, int width, int height) override;

private:
    void *DC = nullptr;
    int InDoc = 0;
    int InPage = 0;
    int Pages = 0;
    int Prepared = 0;
    unsigned int Align = 0;
    int CurX = 0, CurY = 0;
    void *Selected = nullptr;        // NULL: the device context's own font
    std::set<void *> Live;
    int Serial = 0;

    void Record(PRINTRECORD r);
    void Error(const std::string &text) { Errors.push_back(text); }
    const PRINTLOGFONT *FontOf(void *font) const;
};
