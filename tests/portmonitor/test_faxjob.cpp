// The fax printer's print job: token streams against pages built here from
// the rows the test put in (own page writer, own row order), the bounds on
// hostile streams, the SFF encoding read back by the decoder, the job file's
// name as the main program reads it, and the texts.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/appcore.h"
#include "faxfixtures.h"
#include "merrow/media/images.h"
#include "portmonitor/faxjob.h"

namespace {

using namespace faxfixtures;

// Runs one job into a fresh page image and returns a copy of its bytes, since the image ends with
// this function. *valid gets the return value of ConvertFaxJob, which the table test compares with
// report->Valid.
Bytes Converted(const std::string &job, FAXJOBREPORT *report, int *valid, long long maxdocument = FAXJOB_MAXDOCUMENT) {
    // The job on a heap block of its exact size: the sanitizers catch a read
    // past its end.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[job.size() ? job.size() : 1]);
    // An empty job still gets a block of one byte but is passed with length 0, so the pointer is
    // not NULL.
    memcpy(exact.get(), job.data(), job.size());
    BASEIMAGE pages("IMAGE BASE:", 500000);
    *valid = ConvertFaxJob(exact.get(), (int)job.size(), &pages, report, maxdocument);
    return Bytes(pages.Bytes(), pages.Bytes() + pages.Length());
}

// Pages lists what must be written even where Valid is 0: a stream without [BEGINDOC] is invalid
// and still yields its page.
struct CASE {
    const char *Name;
    std::string Job;
    int Valid;
    std::vector<PAGE> Pages;
};

TEST(FaxJob, TokenStreamsGiveTheirPages) {
    const std::string r1 = Block(Row(1)), r2 = Block(Row(2)), r3 = Block(Row(3));
    // A row whose data holds tokens: none of them may act.
    Bytes tricky = Row(4);
    // The text covers bytes 10 to 43 of the row. The last byte becomes '[' and stands right before
    // the real [ENDPAGE], so a scan that looked into row data would go wrong at both places.
    const char *inside = "[ENDPAGE][FOO][BEGINPAGE][LINES 9]";
    memcpy(&tricky[10], inside, strlen(inside));
    tricky[215] = '[';
    const std::vector<CASE> cases = {
        {"empty stream", "", 0, {}},
        {"document without pages", "[BEGINDOC][ENDDOC]", 1, {}},
        {"no begin", "[BEGINPAGE]" + r1 + "[ENDPAGE][ENDDOC]", 0, {{0, Rows({1})}}},
        {"unknown token after the begin", "[BEGINDOC][BEGINPAGE]" + r1 + "[ENDPAGE][FOO][ENDDOC]", 0,
         {{0, Rows({1})}}},
        {"unknown token before the begin", "[FOO][BEGINDOC][ENDDOC]", 1, {}},
        {"a second begin after an unknown token", "[BEGINDOC][FOO][BEGINDOC]", 1, {}},
        {"bytes between tokens skipped", "xx\r\n[BEGINDOC] junk ]] [PORTRAIT][LANDSCAPE]\x1b[ENDDOC]", 1, {}},
        {"tokens in any case", "[begindoc][BeginPage][bLoCk 216]" + r1.substr(11) + "[endPAGE][enddoc]", 1,
         {{0, Rows({1})}}},
        {"normal resolution by default, rows doubled, last row first",
         "[BEGINDOC][BEGINPAGE]" + r1 + r2 + r3 + "[ENDPAGE][ENDDOC]", 1, {{0, Rows({1, 2, 3})}}},
        {"fine resolution, rows once", "[BEGINDOC][HIGHRES][BEGINPAGE]" + r1 + r2 + "[ENDPAGE][ENDDOC]", 1,
         {{1, Rows({1, 2})}}},
        {"low resolution after high", "[BEGINDOC][HIGHRES][LOWRES][BEGINPAGE]" + r1 + "[ENDPAGE]", 1,
         {{0, Rows({1})}}},
        {"seven blank lines at normal resolution: three rows",
         "[BEGINDOC][BEGINPAGE]" + r1 + "[LINES 7]" + r2 + "[ENDPAGE]", 1, {{0, Rows({1, -1, -1, -1, 2})}}},
        {"seven blank lines at fine resolution: seven rows",
         "[BEGINDOC][HIGHRES][BEGINPAGE][LINES 7]" + r1 + "[ENDPAGE]", 1,
         {{1, Rows({-1, -1, -1, -1, -1, -1, -1, 1})}}},
        {"blank lines without a count, with a negative or zero count",
         "[BEGINDOC][BEGINPAGE][LINES ][LINES x][LINES -5][LINES 0][LINES 1]" + r1 + "[ENDPAGE]", 1,
         {{0, Rows({1})}}},
        {"a '[' among the row's data is no token",
         "[BEGINDOC][BEGINPAGE]" + Block(tricky) + "[ENDPAGE][ENDDOC]", 1, {{0, {tricky}}}},
        {"rows before a page begin and after the last page end are dropped",
         "[BEGINDOC]" + r1 + "[BEGINPAGE]" + r2 + "[ENDPAGE]" + r3 + "[ENDDOC]", 1, {{0, Rows({2})}}},
        {"a page begin drops the open rows", "[BEGINDOC][BEGINPAGE]" + r1 + "[BEGINPAGE]" + r2 + "[ENDPAGE]", 1,
         {{0, Rows({2})}}},
        {"the resolution belongs to the job: a late high resolution",
         "[BEGINDOC][BEGINPAGE]" + r1 + "[ENDPAGE][BEGINPAGE][LINES 8][HIGHRES]" + r2 + "[ENDPAGE]", 1,
         {{0, Rows({1})}, {1, Rows({-1, -1, -1, -1, 2})}}},
        {"pages in order, the width kept after a page end", "[BEGINDOC][BEGINPAGE]" + r1 + "[ENDPAGE]" + r2 +
                                                                "[ENDPAGE]" + r3 + "[ENDPAGE][ENDDOC]",
         1, {{0, Rows({1})}, {0, Rows({2})}, {0, Rows({3})}}},
        {"an empty page", "[BEGINDOC][BEGINPAGE][ENDPAGE]", 1, {{0, {}}}},
        {"a page end before any page begin writes no page", "[BEGINDOC]" + r1 + "[ENDPAGE]", 1, {}},
        {"a row running past the job ends the scan",
         "[BEGINDOC][BEGINPAGE]" + r1 + "[ENDPAGE][BEGINPAGE][BLOCK 216]" + std::string(100, 'a') + "[ENDPAGE]",
         1, {{0, Rows({1})}}},
        {"a token cut by the job's end is unknown", "[BEGINDOC][ENDDOC][BEGINP", 0, {}},
        {"a row that ends exactly with the job", "[BEGINDOC][BEGINPAGE][ENDPAGE]" + r1, 1, {{0, {}}}},
    };
    for (const CASE &c : cases) {
        FAXJOBREPORT report;
        int valid = -1;
        Bytes got = Converted(c.Job, &report, &valid);
        EXPECT_EQ(c.Valid, valid) << c.Name;
        EXPECT_EQ(c.Valid, report.Valid) << c.Name;
        EXPECT_EQ((int)c.Pages.size(), report.Pages) << c.Name;
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the whole
        // byte vectors.
        EXPECT_TRUE(got == Document(c.Pages)) << c.Name << ": " << got.size() << " bytes, expected "
                                               << Document(c.Pages).size();
    }
}

TEST(FaxJob, ThousandRowsAtNormalResolution) {
    FAXJOBREPORT report;
    int valid = 0;
    Bytes got = Converted("[BEGINDOC][BEGINPAGE][LINES 2000][ENDPAGE][ENDDOC]", &report, &valid);
    ASSERT_EQ(1, valid);
    ASSERT_EQ(62u + 2000u * 216u, got.size());
    // Puts the little-endian size field at offset 2 together by hand. The top byte is cast to
    // unsigned so that the shift by 24 cannot run into the sign bit of an int; the height at
    // offset 22 is read in the same way.
    EXPECT_EQ(62u + 2000u * 216u, got[2] | (got[3] << 8) | (got[4] << 16) | ((unsigned)got[5] << 24));
    EXPECT_EQ(2000u, got[22] | (got[23] << 8) | (got[24] << 16) | ((unsigned)got[25] << 24));
    EXPECT_TRUE(got == Document({{0, BlankRows(1000)}}));
}

TEST(FaxJob, RowsBeyondTheTableAreDropped) {
    // Blank rows capped to the table's room, then a raster row with no room.
    FAXJOBREPORT report;
    int valid = 0;
    Bytes got = Converted("[BEGINDOC][HIGHRES][BEGINPAGE][LINES 40000]" + Block(Row(1)) + "[ENDPAGE]" +
                              "[BEGINPAGE]" + Block(Row(2)) + "[ENDPAGE]",
                          &report, &valid);
    EXPECT_EQ(1, valid);
    // The table takes 32768 rows per page. Of 40000 blank rows 7232 are dropped, and the raster
    // row after them makes 7233. The second page starts with an empty table, so its row is kept.
    EXPECT_EQ(40000 - 32768 + 1, report.DroppedRows);
    EXPECT_TRUE(got == Document({{1, BlankRows(32768)}, {1, Rows({2})}}));

    // A huge count at normal resolution, and many raster rows.
    std::string job = "[BEGINDOC][BEGINPAGE][LINES 99999999999999999999]";
    std::string rows = "[BEGINPAGE]";
    // Two rows more than the table holds. The numbers cycle through 0 to 4, so a row lost or
    // doubled in the middle would shift the pattern and show in the comparison.
    for (int i = 0; i < 32770; i++)
        rows += Block(Row(i % 5));
    job += "[ENDPAGE]" + rows + "[ENDPAGE]";
    got = Converted(job, &report, &valid);
    EXPECT_EQ(1, valid);
    EXPECT_EQ(2, report.Pages);
    std::vector<Bytes> second;
    for (int i = 0; i < 32768; i++)
        second.push_back(Row(i % 5));
    EXPECT_TRUE(got == Document({{0, BlankRows(32768)}, {0, second}}));
    // The count reads as 999999999 at most; half of it are rows.
    EXPECT_EQ(499999999LL - 32768 + 2, report.DroppedRows);
}

TEST(FaxJob, PagesBeyondTheDocumentLimitAreDropped) {
    // Room for one page of one row at normal resolution.
    long long limit = 62 + 2 * 216;
    FAXJOBREPORT report;
    int valid = 0;
    Bytes got = Converted("[BEGINDOC][BEGINPAGE]" + Block(Row(1)) + "[ENDPAGE]" + Block(Row(2)) + "[ENDPAGE]",
                          &report, &valid, limit);
    EXPECT_EQ(1, valid);
    EXPECT_EQ(1, report.Pages);
    EXPECT_EQ(1, report.DroppedPages);
    EXPECT_TRUE(got == Document({{0, Rows({1})}}));
}

TEST(FaxJob, ReportsWhatTheScanMet) {
    FAXJOBREPORT report;
    int valid = 0;
    // The first page end comes before any page begin, which counts as a dropped page. The block
    // then announces 216 bytes where 3 are left, which sets CutBlock and ends the scan with no
    // page written.
    Converted("[BEGINDOC]" + Block(Row(1)) + "[ENDPAGE][BEGINPAGE][BLOCK 216]xyz", &report, &valid);
    EXPECT_EQ(1, report.DroppedPages);
    EXPECT_EQ(1, report.CutBlock);
    EXPECT_EQ(0, report.Pages);
    // A NULL job is an empty one.
    BASEIMAGE pages("IMAGE BASE:", 4096);
    // The length of 10 must not be used when the pointer is NULL; the result is 0 and the image
    // stays empty.
    EXPECT_EQ(0, ConvertFaxJob(NULL, 10, &pages));
    EXPECT_EQ(0, pages.Length());
}

TEST(FaxJob, EncodedPagesDecodeToThemselves) {
    std::string job = "[BEGINDOC][BEGINPAGE]" + Block(Row(1)) + "[LINES 40]" + Block(Row(2)) + "[ENDPAGE]" +
                      "[HIGHRES][BEGINPAGE]" + Block(Row(3)) + "[LINES 3]" + Block(Row(4)) + "[ENDPAGE][ENDDOC]";
    BASEIMAGE pages("IMAGE BASE:", 500000);
    ASSERT_EQ(1, ConvertFaxJob((const unsigned char *)job.data(), (int)job.size(), &pages));
    // A normal-resolution page and a fine one. (Blank rows at a page's end
    // would not come back: the encoder leaves them out.)
    ASSERT_EQ(2, pages.GetPageCount());
    SFFIMAGE sff("IMAGE SFF:", 20000);
    sff.FromBase(&pages);
    ASSERT_GT(sff.Length(), 20);
    EXPECT_EQ(0, memcmp(sff.Bytes(), "Sfff", 4));
    // The caller owns the image that ToBase returns.
    std::unique_ptr<BASEIMAGE> back(sff.ToBase());
    ASSERT_TRUE(back);
    // Equal lengths are required before memcmp, which would otherwise read past the end of the
    // shorter image.
    ASSERT_EQ(pages.Length(), back->Length());
    EXPECT_EQ(0, memcmp(pages.Bytes(), back->Bytes(), (size_t)pages.Length()));
}

TEST(FaxJob, FileNameAsTheMainProgramReadsIt) {
    struct NAMECASE {
        const char *Folder;
        const char *User;
        long Seconds;
        int Pages;
        const char *Name;
    };
    // The underscores in "C:\a_b" and "john_doe" are the hard part: the parser cannot split at the
    // first '_' it meets, and must still find the user and the page count. The negative seconds
    // put a '-' into the name.
    const NAMECASE cases[] = {
        {"C:\\ProgramData\\Arvex\\Ondel", "SYSTEM", 1286200000, 2,
         "C:\\ProgramData\\Arvex\\Ondel\\ondfax_SYSTEM_1286200000_2.sff"},
        {"C:\\a_b", "john_doe", 1286200001, 0, "C:\\a_b\\ondfax_john_doe_1286200001_0.sff"},
        {"C:\\windows\\temp", "u", -5, 12, "C:\\windows\\temp\\ondfax_u_-5_12.sff"},
    };
    for (const NAMECASE &c : cases) {
        STRING name = FaxJobFileName(c.Folder, c.User, c.Seconds, c.Pages);
        EXPECT_STREQ(c.Name, name.Buffer);
        STRING user;
        int pages = -1;
        EXPECT_EQ(1, ParseFaxJobName(name.Buffer, user, pages)) << c.Name;
        EXPECT_STREQ(c.User, user.Buffer) << c.Name;
        EXPECT_EQ(c.Pages, pages) << c.Name;
    }
}

TEST(FaxJob, SecondsSince1970AsASigned32BitNumber) {
    // File times count 100-nanosecond steps from 1601: the first constant is 1970 on that scale,
    // the second one second. The extra half second below must be cut off, not rounded up.
    const unsigned long long epoch = 116444736000000000ULL, second = 10000000ULL;
    EXPECT_EQ(0, FaxJobSeconds(epoch));
    EXPECT_EQ(1286200000L, FaxJobSeconds(epoch + 1286200000ULL * second + second / 2));
    EXPECT_EQ(-1, FaxJobSeconds(epoch - second));
    // 2038: the signed 32-bit number wraps, as the name always carried it.
    EXPECT_EQ(-2147483647L - 1, FaxJobSeconds(epoch + 2147483648ULL * second));
}

TEST(FaxJob, InvalidTextByLanguage) {
    EXPECT_STREQ("No valid OndelFax printer data!", FaxJobInvalidText(9));
    EXPECT_STREQ("No valid OndelFax printer data!", FaxJobInvalidText(0));
    // The escape \xfc ends at the 'l' because that is no hex digit. A hex escape takes in all hex
    // digits that follow, so a text where one of a to f came next would have to be split into two
    // literals.
    EXPECT_STREQ("Keine g\xfcltigen OndelFax Druckerdaten!", FaxJobInvalidText(7));
}

} // namespace
