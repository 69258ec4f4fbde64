// In-memory compression and decompression of STRINGs, data written as a gzip
// file and GZFILE. zlib's own one-shot functions are the second opinion on
// the streams; the system's gzip and zcat check the written files (run here
// on the host; in the Windows build by the tests test_gzip_makeinput and
// test_gzip_gunzip around this program, which leave and read files in its
// working folder).
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "assertrecorder.h"
#include "logcapture.h"
#include "merrow/base/gzip.h"
#include "merrow/base/strings.h"

namespace {

// Uses StrLen, not the terminator, so zero bytes inside binary data survive. "<no buffer>" keeps a
// failed result apart from a valid empty one.
std::string S(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string("<no buffer>"); }

// Passes the length explicitly for the same reason: the bytes may contain zeros.
STRING Str(const std::string &bytes) {
    STRING s;
    s.Make((int)bytes.size(), bytes.data());
    return s;
}

// A fixed seed gives the same bytes on every run. They hardly compress, so the packed form stays
// about as large as the input and fills more than one output buffer.
std::string Random(size_t n, unsigned int seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(gen() & 0xFF);
    return s;
}

// A file that can't be opened reads as "".
std::string ReadAll(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The stream is closed on return, so a command started afterwards sees the whole file.
void WriteAll(const std::string &name, const std::string &bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

// zlib's one-shot decompression: the second reader of our streams.
bool ZlibUncompress(const std::string &packed, size_t expected, std::string *out) {
    // The extra byte gives empty data a buffer too, and a stream that yields one byte too many
    // shows up in the size instead of going unnoticed.
    out->assign(expected + 1, '\0');
    uLongf len = (uLongf)out->size();
    int rc = uncompress((Bytef *)&(*out)[0], &len, (const Bytef *)packed.data(), (uLong)packed.size());
    out->resize(len);
    return rc == Z_OK;
}

#ifndef _WIN32
// Returns 0 only if the command itself succeeded. The output is read to its end even when nobody
// wants it, so the command can't block on a full pipe.
int RunCommand(const std::string &command, std::string *output = NULL) {
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
        if (output)
            output->append(buffer, n);
    return pclose(p);
}
#endif

// The data of the gzip-made input (see test_gzip_makeinput): the lines of
// "seq 1 30000".
std::string SeqLines() {
    std::string s;
    for (int i = 1; i <= 30000; i++)
        s += std::to_string(i) + "\n";
    return s;
}

} // namespace

TEST(GzipStreams, RoundTripsAtLevelsOneAndNine) {
    AssertRecorder none;
    // Nothing, a single byte, and a megabyte that needs many output buffers.
    const size_t sizes[] = {0, 1, 1u << 20};
    for (size_t size : sizes) {
        for (int level : {1, 9}) {
            std::string data = Random(size, (unsigned)(size + level));
            STRING packed = GZIP::CompressString(Str(data), level);
            ASSERT_NE(nullptr, packed.Buffer) << size << " bytes, level " << level;
            std::string viazlib;
            EXPECT_TRUE(ZlibUncompress(S(packed), size, &viazlib)) << size << " bytes, level " << level;
            EXPECT_EQ(data, viazlib) << size << " bytes, level " << level;
            // For size 0 this also demands a buffer: S would give "<no buffer>" for a failure.
            EXPECT_EQ(data, S(GZIP::DecompressString(packed))) << size << " bytes, level " << level;
        }
    }
    // zlib's own compressed form reads back the same way.
    std::string data = Random(300000, 7);
    // compressBound is the largest size the packed form can take; compress2 then sets len to the
    // size used.
    std::string packed(compressBound((uLong)data.size()), '\0');
    uLongf len = (uLongf)packed.size();
    ASSERT_EQ(Z_OK, compress2((Bytef *)&packed[0], &len, (const Bytef *)data.data(), (uLong)data.size(), 6));
    packed.resize(len);
    EXPECT_EQ(data, S(GZIP::DecompressString(Str(packed))));
    EXPECT_EQ(0u, none.Count());
}

// Data still inside the compressor when the stream is finished: more than
// one output buffer of it must all come out.
TEST(GzipStreams, FinishDeflateGivesEverythingLeftInTheStream) {
    std::string data = Random(1u << 20, 11);
    GZIP gz;
    ASSERT_TRUE(gz.DeflateInit(9));
    std::string packed(compressBound((uLong)data.size()), '\0');
    gz.Stream.next_in = (Bytef *)data.data();
    gz.Stream.avail_in = (uInt)data.size();
    gz.Stream.next_out = (Bytef *)&packed[0];
    gz.Stream.avail_out = (uInt)packed.size();
    // Z_NO_FLUSH lets zlib take in all the input while holding back output. What it holds is what
    // FinishDeflate has to deliver below.
    ASSERT_EQ(Z_OK, deflate(&gz.Stream, Z_NO_FLUSH));
    ASSERT_EQ(0u, gz.Stream.avail_in);
    // Keeps just the bytes deflate has written so far.
    packed.resize(packed.size() - gz.Stream.avail_out);
    STRING rest("");
    EXPECT_TRUE(gz.FinishDeflate(&rest));
    EXPECT_EQ(0, gz.Deflating);
    // Guards the premise of the test: with less than one block left over, the loop over several
    // buffers would not be exercised.
    EXPECT_GT(rest.StrLen, GZIP_BLOCKSIZE) << "the case of more than one buffer is not reached";
    std::string back;
    // Both parts joined must form one valid stream, with nothing lost or doubled at the seam.
    EXPECT_TRUE(ZlibUncompress(packed + S(rest), data.size(), &back));
    EXPECT_EQ(data, back);
    EXPECT_FALSE(gz.FinishDeflate(&rest)) << "no stream is open any more";
}

// Compress and Decompress in pieces: the stream goes on across calls.
TEST(GzipStreams, PiecesOfOneStream) {
    // Half hardly compressible, half very compressible, so some pieces give much output and others
    // almost none.
    std::string data = Random(50000, 3) + std::string(50000, 'x');
    GZIP gz;
    ASSERT_TRUE(gz.DeflateInit(6));
    STRING packed("");
    // 100000 bytes make 15 calls, the last with 2000 bytes.
    for (size_t at = 0; at < data.size(); at += 7000)
        EXPECT_TRUE(gz.Compress(Str(data.substr(at, 7000)), &packed));
    EXPECT_TRUE(gz.FinishDeflate(&packed));

    GZIP in;
    ASSERT_TRUE(in.InflateInit());
    STRING out("");
    std::string p = S(packed);
    // 333 has no relation to the pieces used for packing, so the cuts fall at arbitrary places in
    // the stream.
    for (size_t at = 0; at < p.size(); at += 333)
        EXPECT_TRUE(in.Decompress(Str(p.substr(at, 333)), &out)) << at;
    EXPECT_TRUE(in.EndInflate());
    EXPECT_EQ(data, S(out));
}

// Damaged and cut-off input comes from outside: FALSE or no buffer and a
// log line, never a report.
TEST(GzipStreams, DamagedInputFailsWithoutAReport) {
    AssertRecorder none;
    std::string data = Random(20000, 5) + std::string(20000, 'a');
    std::string packed = S(GZIP::CompressString(Str(data), 6));
    // The loop below changes bytes up to index 59, so the packed data must be longer than that.
    ASSERT_GT(packed.size(), 100u);

    std::string corrupt = packed;
    // Starts behind the two-byte zlib header, so the damage hits the compressed data and not the
    // header check.
    for (size_t i = 10; i < 60; i++)
        corrupt[i] = (char)(corrupt[i] ^ 0x5A);
    std::string badheader = packed;
    // The low four bits name the method; zlib accepts only 8 there, and 0x11 has 1.
    badheader[0] = 0x11;
    std::string badsum = packed;
    // The stream ends with a checksum of the data, so all the data expands correctly before this
    // error can show.
    badsum[badsum.size() - 1] ^= 1;
    struct {
        const char *What;
        std::string Input;
    } cases[] = {
        {"corrupt", corrupt},
        {"bad header", badheader},
        {"bad check value", badsum},
        {"cut short", packed.substr(0, packed.size() / 2)},
        {"cut before the check value", packed.substr(0, packed.size() - 2)},
        {"empty", std::string()},
        {"not compressed", std::string("plain text, not a stream")},
    };
    for (const auto &c : cases) {
        LOGCAPTURE log("damaged.log");
        STRING out = GZIP::DecompressString(Str(c.Input));
        // No buffer at all, rather than the part that could be expanded. An empty string would
        // look like the valid result of packed empty data.
        EXPECT_EQ(nullptr, out.Buffer) << c.What;
        EXPECT_NE(std::string::npos, log.Text().find("GZIP::Decompress")) << c.What;
    }
    // Decompress itself: FALSE for a damaged stream; a cut-off piece is not
    // damaged (the rest may follow).
    for (const std::string &input : {corrupt, badheader}) {
        GZIP gz;
        ASSERT_TRUE(gz.InflateInit());
        STRING out("");
        EXPECT_FALSE(gz.Decompress(Str(input), &out));
    }
    {
        GZIP gz;
        ASSERT_TRUE(gz.InflateInit());
        STRING out("");
        // TRUE here, although DecompressString fails on the same half: only the one-shot form
        // knows that nothing more will come.
        EXPECT_TRUE(gz.Decompress(Str(packed.substr(0, packed.size() / 2)), &out));
        EXPECT_EQ(data.substr(0, out.StrLen), S(out));
    }   // the destructor ends the open stream
    EXPECT_EQ(0u, none.Count());
}

TEST(GzipStreams, OutputBound) {
    AssertRecorder none;
    std::string data(3u << 20, 'z');   // 3 MB that compress to a few KB
    STRING packed = GZIP::CompressString(Str(data), 9);
    ASSERT_LT(packed.StrLen, 20000);
    // The data is 3 MB, so a bound of 1 MB fails, while a bound of exactly the data's size must
    // pass.
    EXPECT_EQ(nullptr, GZIP::DecompressString(packed, 1u << 20).Buffer);
    EXPECT_EQ(data.size(), (size_t)GZIP::DecompressString(packed, 3u << 20).StrLen);
    GZIP gz;
    ASSERT_TRUE(gz.InflateInit());
    STRING out("");
    EXPECT_FALSE(gz.Decompress(packed, &out, 100000));
    // Output made before the bound was hit may remain, but never more than the bound.
    EXPECT_LE(out.StrLen, 100000);
    EXPECT_EQ(0u, none.Count());
}

TEST(GzipStreams, MisuseIsReported) {
    AssertRecorder rec;
    GZIP gz;
    EXPECT_FALSE(gz.DeflateInit(0));
    EXPECT_FALSE(gz.DeflateInit(10));
    EXPECT_EQ(2u, rec.CountOf("compresslevel>=1 && compresslevel<=9"));
    EXPECT_EQ(0, gz.Deflating);
    // -1, zlib's own number for its default level, is refused like 0 and 10. It comes after the
    // count above, so its report is not among those two.
    EXPECT_EQ(nullptr, GZIP::CompressString(Str("abc"), -1).Buffer);
    STRING out("");
    // Both calls need an open stream of their kind, and every init on gz has failed so far.
    EXPECT_FALSE(gz.Compress(Str("abc"), &out));
    EXPECT_EQ(1u, rec.CountOf("this->Deflating"));
    EXPECT_FALSE(gz.Decompress(Str("abc"), &out));
    EXPECT_EQ(1u, rec.CountOf("this->Inflating"));

    // A second init ends the stream that was open (the leak check of the
    // host build notices when it does not).
    EXPECT_TRUE(gz.DeflateInit(3));
    EXPECT_TRUE(gz.InflateInit());
    // Both directions share the one Stream member, so at most one of the two flags may be 1.
    EXPECT_EQ(0, gz.Deflating);
    EXPECT_EQ(1, gz.Inflating);
    EXPECT_TRUE(gz.DeflateInit(5));
    EXPECT_EQ(0, gz.Inflating);
    EXPECT_EQ(1, gz.Deflating);
}

TEST(GzipStreams, WriteFileMakesAGzipFile) {
    AssertRecorder none;
    std::string data = Random(100000, 21) + std::string(100000, 'q');
    WriteAll("writefile_check.bin", data);
    std::remove("writefile_check.gz");
    EXPECT_TRUE(GZIP::WriteFile("writefile_check.gz", Str(data)));
    std::string file = ReadAll("writefile_check.gz");
    // A gzip header takes at least 10 bytes and the trailer 8, so no valid file is shorter.
    ASSERT_GE(file.size(), 18u);
    EXPECT_EQ('\x1f', file[0]);
    EXPECT_EQ('\x8b', file[1]);
    GZIP gz;
    EXPECT_EQ(data, S(gz.ReadFile("writefile_check.gz")));
#ifndef _WIN32
    EXPECT_EQ(0, RunCommand("gzip -t writefile_check.gz"));
    std::string expanded;
    EXPECT_EQ(0, RunCommand("zcat writefile_check.gz", &expanded));
    EXPECT_EQ(data, expanded);
#endif
    // Empty data gives a valid, empty gzip file.
    EXPECT_TRUE(GZIP::WriteFile("writefile_empty.gz", STRING("")));
    EXPECT_EQ("", S(gz.ReadFile("writefile_empty.gz")));

    LOGCAPTURE log("writefile.log");
    EXPECT_FALSE(GZIP::WriteFile("no_such_folder/x.gz", Str(data)));
    // With no data there is no write that could fail, so success has to depend on the file being
    // created.
    EXPECT_FALSE(GZIP::WriteFile("no_such_folder/empty.gz", STRING(""))) << "nothing written is no success";
    EXPECT_FALSE(GZIP::WriteFile(NULL, Str(data)));
    EXPECT_NE(std::string::npos, log.Text().find("GZIP::WriteFile cannot create"));
    EXPECT_EQ(0u, none.Count());
}

TEST(GzipStreams, GzFileWritesAndReadsInPieces) {
    AssertRecorder none;
    std::string data = Random(40000, 4) + std::string(30000, 'r');
    std::remove("gzfile.gz");
    {
        GZFILE out("gzfile.gz");
        EXPECT_EQ(0, out.Mode);
        ASSERT_TRUE(out.OpenWrite());
        EXPECT_EQ('W', out.Mode);
        // 70000 bytes make 8 writes, the last of 7000. Write returns the number of uncompressed
        // bytes, not what reached the file.
        for (size_t at = 0; at < data.size(); at += 9000)
            EXPECT_EQ((int)data.substr(at, 9000).size(), out.Write(Str(data.substr(at, 9000))));
        // The file is complete only after Close, so this has to come before zcat and the reading
        // below.
        EXPECT_TRUE(out.Close());
        EXPECT_EQ(nullptr, out.hFile);
        EXPECT_FALSE(out.Close()) << "no file is open";
    }
#ifndef _WIN32
    std::string expanded;
    EXPECT_EQ(0, RunCommand("zcat gzfile.gz", &expanded));
    EXPECT_EQ(data, expanded);
#endif
    GZFILE in("gzfile.gz");
    ASSERT_TRUE(in.OpenRead());
    EXPECT_EQ('R', in.Mode);
    std::string back;
    STRING piece;
    int n;
    // Read gives the number of bytes, 0 at the end and a negative number on an error, so the 0
    // checked after the loop proves a clean end.
    while ((n = in.Read(5000, piece)) > 0) {
        EXPECT_EQ(n, piece.StrLen);
        back += S(piece);
    }
    EXPECT_EQ(0, n);
    EXPECT_EQ(data, back);
    EXPECT_TRUE(in.Close());

    GZFILE missing("no_such_folder/missing.gz");
    EXPECT_FALSE(missing.OpenRead());
    EXPECT_EQ(nullptr, missing.hFile);
    EXPECT_EQ(0u, none.Count());
}

TEST(GzipStreams, GzFileReadsWhatGzipMade) {
#ifndef _WIN32
    WriteAll("gzfile_input.txt", SeqLines());
    ASSERT_EQ(0, RunCommand("gzip -9 -n -c gzfile_input.txt > gzfile_input.txt.gz"));
#endif
    // In the Windows build test_gzip_makeinput has made both files.
    ASSERT_TRUE(std::filesystem::exists("gzfile_input.txt.gz")) << "made by Debian's gzip before the test";
    // Checks the input itself first; a wrong file here would otherwise look like a reading error.
    ASSERT_EQ(SeqLines(), ReadAll("gzfile_input.txt"));
    GZFILE in("gzfile_input.txt.gz");
    ASSERT_TRUE(in.OpenRead());
    std::string back;
    STRING piece;
    // An error ends this loop too, and then shows as missing text in the comparison.
    while (in.Read(4096, piece) > 0)
        back += S(piece);
    EXPECT_EQ(SeqLines(), back);
    EXPECT_TRUE(in.Close());
}

TEST(GzipStreams, GzFileDamagedAndMisused) {
    std::string data = Random(30000, 9);
    ASSERT_TRUE(GZIP::WriteFile("gzfile_cut.gz", Str(data)));
    std::string whole = ReadAll("gzfile_cut.gz");
    WriteAll("gzfile_cut.gz", whole.substr(0, whole.size() / 2));
    {
        AssertRecorder none;
        LOGCAPTURE log("gzfile_cut.log");
        GZFILE in("gzfile_cut.gz");
        // Opening succeeds because the beginning of the file is intact; the cut shows only while
        // reading.
        ASSERT_TRUE(in.OpenRead());
        std::string back;
        STRING piece;
        int n;
        while ((n = in.Read(4096, piece)) > 0)
            back += S(piece);
        EXPECT_EQ(-1, n) << "a cut-off file is no clean end";
        // What was delivered before the error must still be the true beginning of the data.
        EXPECT_EQ(data.substr(0, back.size()), back);
        // The read error makes Close fail as well, so a caller who checks only Close still notices
        // it.
        EXPECT_FALSE(in.Close());
        EXPECT_NE(std::string::npos, log.Text().find("GZFILE::Read"));
        EXPECT_EQ(0u, none.Count());
    }
    // From here on reports are expected: a damaged file is only logged, but using a GZFILE that
    // was never opened is a programming error.
    AssertRecorder rec;
    GZFILE closed("gzfile_cut.gz");
    // Starts with text so that the check below proves Read empties it even when it fails.
    STRING out("x");
    EXPECT_EQ(0, closed.Read(10, out));
    EXPECT_EQ("", S(out));
    EXPECT_EQ(0, closed.Write(Str("abc")));
    EXPECT_EQ(2u, rec.CountOf("this->hFile"));
}
