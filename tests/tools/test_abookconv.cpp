// abookconv, end to end: the real program runs on CSV files written here,
// its standard output comes back through a pipe, and the address book it
// writes is read back as a record list.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "merrow/base/hash.h"
#include "merrow/base/hashlist.h"
#include "merrow/base/osysfile.h"

namespace {

// ---- running the program ----------------------------------------------------------------

// The program's path as Windows sees the build tree.
std::string ProgramPath() {
    // ABOOKCONV_EXE comes from the build, with forward slashes where a Unix-style path is used.
    std::string path = ABOOKCONV_EXE;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    // A path without a drive letter is taken as a Unix path under Wine, which by default maps Z:
    // to the root: "/build/a.exe" becomes "Z:\build\a.exe".
    if (path.size() > 1 && path[1] != ':')
        path = "Z:" + path;
    return path;
}

struct RUN {
    bool Started = false;
    // Stays -1 when the program did not start or did not end in time, so a check for 0 fails in
    // both cases.
    int ExitCode = -1;
    std::string Out;   // standard output, CR LF read as LF
    std::string Err;   // standard error
};

// Opened in binary so that CR LF stays visible to the byte comparisons. The "<missing>" marker
// keeps an absent file apart from an empty one.
std::string ReadAll(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f)
        return "<missing>";
    std::string s;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        s.append(buffer, n);
    fclose(f);
    return s;
}

// Drops a CR only when an LF follows directly; a lone CR stays, so "a\r\r\nb" becomes "a\r\nb" and
// a doubled CR still shows up in a comparison.
std::string Lf(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// Each argument is wrapped in quotes but not escaped, so callers must pass names without quotes
// and without a trailing backslash, which would escape the closing quote.
RUN RunConverter(const std::vector<std::string> &args) {
    RUN run;
    std::string commandline = "\"" + ProgramPath() + "\"";
    for (const std::string &a : args)
        commandline += " \"" + a + "\"";

    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), NULL, TRUE};
    HANDLE readend = NULL, writeend = NULL;
    if (!CreatePipe(&readend, &writeend, &inherit, 0))
        return run;
    // Both pipe ends were created inheritable; the child needs only the write end, so the read end
    // is taken back out before the process starts.
    SetHandleInformation(readend, HANDLE_FLAG_INHERIT, 0);
    const char *errfile = "abookconv-stderr.txt";
    // A file rather than a second pipe leaves just one pipe to drain, so the child cannot block on
    // a full error pipe. CREATE_ALWAYS empties it, so text from an earlier run cannot show up.
    HANDLE err = CreateFileA(errfile, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, NULL);
    // Reading from NUL ends at once, so the child cannot sit waiting for console input.
    HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, NULL);

    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    // Without this flag the three handles set below are ignored.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = writeend;
    si.hStdError = err;
    PROCESS_INFORMATION pi;
    // CreateProcessA takes a non-const pointer, so the command line goes into a writable buffer
    // with its own terminator.
    std::vector<char> cmd(commandline.begin(), commandline.end());
    cmd.push_back(0);
    // Handle inheritance must be TRUE for the redirected handles to reach the child. The working
    // directory is left NULL, so relative names such as "usage.csv" mean the same file in the test
    // and in the program.
    run.Started = CreateProcessA(NULL, cmd.data(), NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi) != FALSE;
    // Only the child holds the write end now: the pipe ends when it does.
    CloseHandle(writeend);
    if (err != INVALID_HANDLE_VALUE)
        CloseHandle(err);
    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle(nul);
    if (run.Started) {
        std::string raw;
        char buffer[4096];
        DWORD got = 0;
        // The pipe is drained before the wait: a child that fills it blocks in its write and would
        // never end if the wait came first. ReadFile fails once the last write end is closed,
        // which ends the loop.
        while (ReadFile(readend, buffer, sizeof(buffer), &got, NULL) && got > 0)
            raw.append(buffer, got);
        if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            run.ExitCode = (int)code;
        } else {
            // The 255 is not read back; ExitCode keeps its -1.
            TerminateProcess(pi.hProcess, 255);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        run.Out = Lf(raw);
        // Read only after the child has ended or been terminated; unlike Out, the text keeps its
        // CR LF.
        run.Err = ReadAll(errfile);
    }
    CloseHandle(readend);
    return run;
}

// ---- files ----------------------------------------------------------------------------------

void WriteBytes(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    // ASSERT returns from this helper only: the test is marked as failed, but its body goes on.
    ASSERT_NE(nullptr, f) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// True for directories as well as files.
bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Sorted by key, so comparing records ignores the order of the fields in the file; the raw bytes
// checked in TheDestinationIsReplaced cover that order.
typedef std::map<std::string, std::string> RECORD;

// The records of a record-list file, in file order.
std::vector<RECORD> ReadBook(const std::string &path) {
    HASHLIST list;
    list.Load(FILENAME(path.c_str()));
    std::vector<RECORD> out;
    for (int i = 0; i < list.GetItemCount(); i++) {
        const HASH *h = list.GetItem(i);
        RECORD r;
        // Keys and Values run in parallel: index k in one belongs to index k in the other.
        for (int k = 0; k < h->Keys.GetItemCount(); k++) {
            const STRING *key = h->Keys.GetItem(k);
            const STRING *value = h->Values.GetItem(k);
            // Null buffers become visible markers, so a field expected to be "" fails the
            // comparison if it comes back without a buffer.
            r[key->Buffer ? key->Buffer : "<no key>"] =
                value->Buffer ? std::string(value->Buffer, (size_t)value->StrLen) : "<no buffer>";
        }
        out.push_back(r);
    }
    return out;
}

std::string Describe(const std::vector<RECORD> &book) {
    std::string s;
    for (const RECORD &r : book) {
        s += "{";
        for (const auto &kv : r)
            s += kv.first + "=" + kv.second + ";";
        s += "}\n";
    }
    return s;
}

const char kUsage[] =
    "\n"
    "abookconv - Converts a CSV file into an Ondel address book\n"
    "\n"
    "First entry must be phone number, second entry must be name, additional entries will be ignored\n"
    "Separator character is ;\n"
    "Entries can be enclosed by \"\n"
    "\n"
    "Syntax: abookconv <source file> <destination file>\n"
    "Example: abookconv \"c:\\\\adrbuch.csv\" \"c:\\\\callers.inf\"\n"
    "\n"
    "\n";

// The count includes ignored lines, and an overlong line counts once for each piece it is read in.
std::string Finished(int lines) { return "\n" + std::to_string(lines) + " lines read and processed, finished\n\n"; }

std::string WrongSyntax(int line) { return "Line " + std::to_string(line) + " has wrong syntax, ignored\n"; }

// A failed ASSERT in SetUp skips the test body, so a missing program gives one clear failure with
// its path.
class AbookConv : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Exists(ProgramPath())) << ProgramPath(); }
};

} // namespace

// ---- arguments and source ---------------------------------------------------------------------

TEST_F(AbookConv, WrongArgumentCountShowsTheUsageAndWritesNothing) {
    // The source exists and is valid, so only the argument count can stop the conversion.
    WriteBytes("usage.csv", "0301;Anna\n");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"usage.csv"},
        {"usage.csv", "usage.inf", "extra"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args.size());
        RUN run = RunConverter(args);
        ASSERT_TRUE(run.Started);
        EXPECT_EQ(0, run.ExitCode);
        EXPECT_EQ(kUsage, run.Out);
        EXPECT_EQ("", run.Err);
        EXPECT_FALSE(Exists("usage.inf"));
    }
}

TEST_F(AbookConv, MissingSourceIsReportedAndTheDestinationStays) {
    WriteBytes("kept.inf", "[#0]\r\nName=Old\r\n\r\n");
    RUN run = RunConverter({"no-such-file.csv", "kept.inf"});
    ASSERT_TRUE(run.Started);
    // A missing source still ends with exit code 0, unlike an unwritable destination, so the
    // message is what tells this failure from success.
    EXPECT_EQ(0, run.ExitCode);
    EXPECT_EQ("Input file could not be opened, convertion aborted\n\n", run.Out);
    EXPECT_EQ("", run.Err);
    EXPECT_EQ("[#0]\r\nName=Old\r\n\r\n", ReadAll("kept.inf"));
}

TEST_F(AbookConv, SourceHeldOpenForWritingIsRead) {
    // As a spreadsheet holds the file it shows.
    WriteBytes("held.csv", "0301;Anna\n");
    // Since this handle has write access, the program can open the file only if it shares writing
    // itself.
    HANDLE h = CreateFileA("held.csv", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    RUN run = RunConverter({"held.csv", "held.inf"});
    // Closed before the first ASSERT, which could otherwise leave the test with the file still
    // held.
    CloseHandle(h);
    ASSERT_TRUE(run.Started);
    EXPECT_EQ(0, run.ExitCode);
    EXPECT_EQ(Finished(1), run.Out);
    std::vector<RECORD> want = {{{"Name", "Anna"}, {"Number", "0301"}}};
    EXPECT_EQ(want, ReadBook("held.inf"));
}

// ---- lines ------------------------------------------------------------------------------------------

TEST_F(AbookConv, ConvertsEveryLineByTheRules) {
    // The number loses blanks, "-" and "/", keeps brackets and letters, and has each "+" turned
    // into "00", so "+49 (0)30-123 456" gives "0049(0)30123456". The name picks the number's key:
    // "Handy" gives NumberMobile, else "Fax" gives NumberFax, else Number. A record with empty
    // fields still has both keys, so ";" is not taken for wrong syntax.
    struct {
        const char *Line;   // without its line end
        RECORD Record;      // empty: the line has wrong syntax
    } cases[] = {
        {"+49 (0)30-123 456;Max Fax", {{"Name", "Max Fax"}, {"NumberFax", "0049(0)30123456"}}},
        {"\"0171/123\";\"Handy Anna\"", {{"Name", "Handy Anna"}, {"NumberMobile", "0171123"}}},
        // The field order is fixed.
        {"fax office;0301234", {{"Name", "0301234"}, {"Number", "faxoffice"}}},
        {"", {}},
        {"no separator here", {}},
        // The key words count in their exact letter case; "Handy" wins.
        {"0301;handy Bert", {{"Name", "handy Bert"}, {"Number", "0301"}}},
        {"0302;FAX Carl", {{"Name", "FAX Carl"}, {"Number", "0302"}}},
        {"0303;Handy and Fax", {{"Name", "Handy and Fax"}, {"NumberMobile", "0303"}}},
        {"0304;Fax Dora;extra;\"more\"", {{"Name", "Fax Dora"}, {"NumberFax", "0304"}}},
        // Blanks around quotes: the name loses both; the number's quotes
        // are taken only from its very ends, before the blanks go.
        {"  \" 0305 \"  ;  \"  Emil  \"  ", {{"Name", "Emil"}, {"Number", "\"0305\""}}},
        // Every ";" separates, quoted or not.
        {"\"a;b\";Quoted", {{"Name", "b"}, {"Number", "a"}}},
        {"+1+2;Plus", {{"Name", "Plus"}, {"Number", "001002"}}},
        {"0306;", {{"Name", ""}, {"Number", "0306"}}},
        {";", {{"Name", ""}, {"Number", ""}}},
        // Code page 1252 bytes pass unchanged.
        {"089/12 34;M\xFCller J\xFCrgen \xC4rzte", {{"Name", "M\xFCller J\xFCrgen \xC4rzte"}, {"Number", "0891234"}}},
        {"0307;Stray\r", {{"Name", "Stray"}, {"Number", "0307"}}},
    };
    // Once with LF line ends, once with CR LF.
    for (const char *end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        std::string csv, wantout;
        std::vector<RECORD> want;
        int n = 0;
        for (const auto &c : cases) {
            csv += std::string(c.Line) + end;
            n++;
            if (c.Record.empty())
                wantout += WrongSyntax(n);
            else
                want.push_back(c.Record);
        }
        wantout += Finished(n);
        WriteBytes("lines.csv", csv);
        // Removes the first pass's book, so the CR LF pass cannot succeed on a leftover file.
        DeleteFileA("lines.inf");
        RUN run = RunConverter({"lines.csv", "lines.inf"});
        ASSERT_TRUE(run.Started);
        EXPECT_EQ(0, run.ExitCode);
        EXPECT_EQ(wantout, run.Out);
        EXPECT_EQ("", run.Err);
        std::vector<RECORD> got = ReadBook("lines.inf");
        EXPECT_EQ(want, got) << Describe(got);
    }
}

TEST_F(AbookConv, LinesLongerThan511BytesArriveInPieces) {
    // The constants are named after the length of the whole line, not of the string: a510 holds
    // 505 characters. With its LF that line is 511 bytes, the most that fits in one piece.
    const std::string a510(510 - 5, 'A');   // with "0301;": 510 bytes
    const std::string a511(511 - 5, 'B');   // with "0302;": 511 bytes
    const std::string c600(600 - 8, 'C');   // with "0303333;": 600 bytes
    const std::string d520(520, 'D');       // the ";" comes after the first piece
    std::string csv;
    csv += "0301;" + a510 + "\n";             // line 1: one piece with its line end
    csv += "0302;" + a511 + "\n";             // lines 2, 3: 511 bytes, then the line end alone
    csv += "0303333;" + c600 + "\n";          // lines 4, 5: 511 bytes, then 89 and the line end
    csv += d520 + ";Dora Fax\n";              // lines 6, 7: 511 bytes without ";", then the rest
    csv += "0304;After\n";                    // line 8
    WriteBytes("long.csv", csv);
    RUN run = RunConverter({"long.csv", "long.inf"});
    ASSERT_TRUE(run.Started);
    EXPECT_EQ(0, run.ExitCode);
    // Five source lines count as eight. Pieces 3, 5 and 6 have no ";": a bare line end, the last
    // 89 C's, and the first 511 D's.
    EXPECT_EQ(WrongSyntax(3) + WrongSyntax(5) + WrongSyntax(6) + Finished(8), run.Out);
    // The third name keeps 511 - 8 = 503 C's, and the rest is lost with ignored piece 5. The
    // fourth number is the 9 D's left over after piece 6.
    std::vector<RECORD> want = {
        {{"Name", a510}, {"Number", "0301"}},
        {{"Name", a511}, {"Number", "0302"}},
        {{"Name", std::string(511 - 8, 'C')}, {"Number", "0303333"}},
        {{"Name", "Dora Fax"}, {"NumberFax", std::string(520 - 511, 'D')}},
        {{"Name", "After"}, {"Number", "0304"}},
    };
    std::vector<RECORD> got = ReadBook("long.inf");
    EXPECT_EQ(want, got) << Describe(got);
}

// ---- the destination --------------------------------------------------------------------------------

TEST_F(AbookConv, EmptySourceGivesAnEmptyBook) {
    WriteBytes("empty.csv", "");
    // An old record is in place so the test shows that an empty source clears the book, while a
    // missing source leaves it alone.
    WriteBytes("empty.inf", "[#0]\r\nName=Old\r\n\r\n");
    RUN run = RunConverter({"empty.csv", "empty.inf"});
    ASSERT_TRUE(run.Started);
    EXPECT_EQ(0, run.ExitCode);
    EXPECT_EQ(Finished(0), run.Out);
    EXPECT_TRUE(Exists("empty.inf"));
    EXPECT_EQ("", ReadAll("empty.inf"));
    EXPECT_TRUE(ReadBook("empty.inf").empty());
}

TEST_F(AbookConv, TheDestinationIsReplaced) {
    // Two old records against one new one: a book that was appended to or only partly overwritten
    // would show the leftover.
    WriteBytes("replace.inf", "[#0]\r\nName=Old1\r\nNumber=1\r\n\r\n[#1]\r\nName=Old2\r\nNumber=2\r\n\r\n");
    WriteBytes("replace.csv", "0301;New\n");
    RUN run = RunConverter({"replace.csv", "replace.inf"});
    ASSERT_TRUE(run.Started);
    EXPECT_EQ(0, run.ExitCode);
    EXPECT_EQ(Finished(1), run.Out);
    std::vector<RECORD> want = {{{"Name", "New"}, {"Number", "0301"}}};
    EXPECT_EQ(want, ReadBook("replace.inf"));
    // The file form: a section line, the record, an empty line.
    EXPECT_EQ("[#0]\r\nName=New\r\nNumber=0301\r\n\r\n", ReadAll("replace.inf"));
}

TEST_F(AbookConv, UnwritableDestinationIsAnErrorNamingTheFile) {
    WriteBytes("unwritable.csv", "0301;Anna\n0302;Bert\n");
    // The result is not checked, because a directory left by an earlier run serves as well.
    CreateDirectoryA("adir", NULL);
    WriteBytes("readonly.inf", "[#0]\r\nName=Old\r\n\r\n");
    // Set only after the content is written, since the attribute would make that write fail too.
    ASSERT_TRUE(SetFileAttributesA("readonly.inf", FILE_ATTRIBUTE_READONLY));
    const char *cases[] = {"nofolder\\book.inf", "adir", "readonly.inf"};
    for (const char *dest : cases) {
        SCOPED_TRACE(dest);
        RUN run = RunConverter({"unwritable.csv", dest});
        ASSERT_TRUE(run.Started);
        // Any nonzero code will do; the exact value is left open.
        EXPECT_NE(0, run.ExitCode);
        EXPECT_NE(std::string::npos, run.Out.find(std::string("Output file ") + dest + " could not be written"))
            << run.Out;
        EXPECT_EQ(std::string::npos, run.Out.find("finished")) << run.Out;
        EXPECT_EQ("", run.Err);
    }
    // The program must not create the missing folder on its own.
    EXPECT_FALSE(Exists("nofolder"));
    EXPECT_EQ("[#0]\r\nName=Old\r\n\r\n", ReadAll("readonly.inf"));
    // Cleared so that the next run in this directory can write the file again.
    SetFileAttributesA("readonly.inf", FILE_ATTRIBUTE_NORMAL);
}
