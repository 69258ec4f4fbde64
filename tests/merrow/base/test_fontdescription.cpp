// Font descriptions: reading the size, the letters and the face, and writing
// a description from a font's fields (platform-neutral; the system's fonts
// made from them are checked in test_windraw_win32).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merrow/base/fontdescription.h"

namespace {

std::string Str(const STRING &s) { return s.Buffer ? std::string(s.Buffer) : std::string("<none>"); }

// Widens plain ASCII one unit per character. The cast through unsigned char keeps a byte of 0x80
// or more from being sign-extended, and the closing 0 is needed because the parser gets only a
// pointer, no length.
std::vector<UNICHAR> Units(const char *ascii) {
    std::vector<UNICHAR> v;
    for (const char *p = ascii; *p; p++)
        v.push_back((UNICHAR)(unsigned char)*p);
    v.push_back(0);
    return v;
}

} // namespace

TEST(FontDescription, ReadsSizeLettersAndFace) {
    struct CASE {
        const char *Text;
        int Points, Bold, Italic, Fixed;
        const char *Face;
    } cases[] = {
        {"12B.Courier New", 12, 1, 0, 0, "Courier New"},
        {"10.MS Shell Dlg", 10, 0, 0, 0, "MS Shell Dlg"},
        {"8IF.Helv", 8, 0, 1, 1, "Helv"},
        {"14bif.Arial", 14, 1, 1, 1, "Arial"},
        {"9FB.x", 9, 1, 0, 1, "x"},
        // Letters after the first "." belong to the face.
        {"11.Bifold Italic", 11, 0, 0, 0, "Bifold Italic"},
        {"11I.Face.With.Dots", 11, 0, 1, 0, "Face.With.Dots"},
        // Without ".": no face; the letters still count.
        {"12B", 12, 1, 0, 0, ""},
        {"", 0, 0, 0, 0, ""},
        {".Arial", 0, 0, 0, 0, "Arial"},
        {"  -7I.Neg", -7, 0, 1, 0, "Neg"},
        // A size too large for an int is held at the largest.
        {"99999999999999999999.Big", 2147483647, 0, 0, 0, "Big"},
    };
    for (const CASE &c : cases) {
        FONTDESCRIPTIONPARTS p;
        ParseFontDescription(c.Text, &p);
        EXPECT_EQ(c.Points, p.Points) << c.Text;
        EXPECT_EQ(c.Bold, p.Bold) << c.Text;
        EXPECT_EQ(c.Italic, p.Italic) << c.Text;
        EXPECT_EQ(c.Fixed, p.Fixed) << c.Text;
        // FaceStart is an offset into the text itself. For "12B.Courier New" it is 4, just after
        // the "."; for "12B" it has to be 3, the terminator, so that the face reads as "".
        EXPECT_EQ(std::string(c.Face), std::string(c.Text + p.FaceStart)) << c.Text;
        // The UTF-16 form reads the same.
        std::vector<UNICHAR> wide = Units(c.Text);
        FONTDESCRIPTIONPARTS w;
        ParseFontDescriptionWide(wide.data(), &w);
        EXPECT_EQ(p.Points, w.Points) << c.Text;
        EXPECT_EQ(p.Bold, w.Bold) << c.Text;
        EXPECT_EQ(p.Italic, w.Italic) << c.Text;
        EXPECT_EQ(p.Fixed, w.Fixed) << c.Text;
        // The offsets can be compared directly because Units gives one UTF-16 unit for each char.
        EXPECT_EQ(p.FaceStart, w.FaceStart) << c.Text;
    }
    // A NULL text has to give the same zeros as an empty one.
    FONTDESCRIPTIONPARTS none;
    ParseFontDescription(NULL, &none);
    EXPECT_EQ(0, none.Points);
    EXPECT_EQ(0, none.FaceStart);
}

TEST(FontDescription, HelvStandsForTheShellFont) {
    // The second argument chooses the comparison: 0 is case-sensitive, 1 ignores case. The whole
    // name must match either way, so neither "Hel" nor "Helvetica" passes.
    EXPECT_TRUE(IsHelvFace("Helv", 0));
    EXPECT_FALSE(IsHelvFace("HELV", 0));
    EXPECT_TRUE(IsHelvFace("HELV", 1));
    EXPECT_TRUE(IsHelvFace("helv", 1));
    EXPECT_FALSE(IsHelvFace("Helvetica", 1));
    EXPECT_FALSE(IsHelvFace("Hel", 1));
    EXPECT_FALSE(IsHelvFace(NULL, 1));
    // The wide form takes no flag and is case-sensitive, and a trailing space counts as a
    // difference. The temporary vector lives until the end of the full expression, so data() stays
    // valid during the call.
    EXPECT_TRUE(IsHelvFaceWide(Units("Helv").data()));
    EXPECT_FALSE(IsHelvFaceWide(Units("helv").data()));
    EXPECT_FALSE(IsHelvFaceWide(Units("Helv ").data()));
}

TEST(FontDescription, MulDivRoundsAsTheSystem) {
    struct CASE {
        int A, B, C, Result;
    } cases[] = {
        {10, 96, 72, 13},  {-13, 72, 96, -10}, {-16, 72, 96, -12}, {13, 72, 96, 10},
        {1, 1, 2, 1},      {-1, 1, 2, -1},     {3, 1, -2, -2},     {-3, 1, -2, 2},
        {5, 7, 0, -1},     {2147483647, 2, 1, -1}, {-2147483647 - 1, 1, 1, -2147483647 - 1},
    };
    // Results go to the nearest integer and halves away from zero: 10*96/72 = 13.33 gives 13,
    // 1*1/2 gives 1, 3*1/-2 = -1.5 gives -2. A zero divisor and a result beyond int both give -1.
    for (const CASE &c : cases)
        EXPECT_EQ(c.Result, FontMulDiv(c.A, c.B, c.C)) << c.A << "*" << c.B << "/" << c.C;
}

TEST(FontDescription, WrittenFromAFontsFields) {
    struct CASE {
        int Height, Dpi, Weight, Italic, Family;
        const char *Face, *Text;
    } cases[] = {
        {-16, 96, 400, 0, 0x22, "Arial", "12F.Arial"},   // swiss family counts as F
        {-13, 96, 0, 0, 0, "MS Shell Dlg", "10.MS Shell Dlg"},
        {-11, 96, 700, 1, 0x31, "Courier New", "8BIF.Courier New"},
        {-16, 96, 699, 0, 0x10, "Times", "12F.Times"},
        {-16, 96, 400, 0, 0x40, "Script", "12.Script"},  // 0x40 is no family bit
        {-16, 96, 400, 0, 0, NULL, "12."},
        {-20, 120, 900, 0, 0, "Tahoma", "12B.Tahoma"},
    };
    // The points are the negated height times 72 over the dpi, rounded: -13 at 96 dpi is 9.75, so
    // 10, and -20 at 120 dpi is 12. B begins at weight 700, not 699. A NULL face still leaves the
    // "." in place.
    for (const CASE &c : cases)
        EXPECT_EQ(c.Text, Str(FontDescriptionFromFields(c.Height, c.Dpi, c.Weight, c.Italic, c.Family, c.Face)));
}
