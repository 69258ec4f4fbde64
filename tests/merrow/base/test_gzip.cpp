// Gzip files: compressing a file, reading gzip files back (also ones the
// system's gzip made, and files that are no gzip), the size limit of a read,
// and the clean-up of the zlib stream. The compressed file of the first test
// is left in the working folder as gzip_check.bin.gz beside gzip_check.bin,
// where the system's gunzip checks it (a test of its own in the Windows build,
// the host build runs gunzip itself).
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "assertrecorder.h"
#include "merrow/base/gzip.h"
#include "merrow/base/strings.h"

namespace {

std::string S(const STRING &s) { return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : std::string(); }

void WriteFile(const std::string &name, const std::string &bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string ReadAll(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// 10000 bytes that compress, but not to nothing.
std::string Sample(size_t n = 10000) {
    std::string s;
    unsigned int x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s += (i % 3) ? (char)('a' + (x >> 16) % 26) : (char)(x >> 24);
    }
    return s;
}

#ifndef _WIN32
std::string RunCommand(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
        out.append(buffer, n);
    EXPECT_EQ(0, pclose(p)) << command;
    return out;
}
#endif

} // namespace

TEST(Gzip, CompressedFileExpandsToTheSameBytes) {
    std::string data = Sample();
    WriteFile("gzip_check.bin", data);
    std::remove("gzip_check.bin.gz");
    GZIP gz;
    EXPECT_TRUE(gz.CompressFile("gzip_check.bin", "gzip_check.bin.gz"));
    std::string packed = ReadAll("gzip_check.bin.gz");
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ('\x1f', packed[0]);
    EXPECT_EQ('\x8b', packed[1]);
    EXPECT_LT(packed.size(), data.size());
    EXPECT_EQ(data, S(gz.ReadFile("gzip_check.bin.gz")));

    // zlib's one-shot inflate of the same file, as a second reader.
    z_stream z;
    memset(&z, 0, sizeof(z));
    ASSERT_EQ(Z_OK, inflateInit2(&z, 16 + MAX_WBITS));
    std::string out(data.size() + 16, '\0');
    z.next_in = (Bytef *)packed.data();
    z.avail_in = (uInt)packed.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(Z_STREAM_END, inflate(&z, Z_FINISH));
    out.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_EQ(data, out);
#ifndef _WIN32
    EXPECT_EQ(data, RunCommand("gunzip -c gzip_check.bin.gz"));
#endif
}

#ifndef _WIN32
TEST(Gzip, ReadsWhatTheSystemsGzipMade) {
    std::string data = Sample(70000);
    WriteFile("fromgzip.bin", data);
    RunCommand("gzip -9 -c fromgzip.bin > fromgzip.bin.gz");
    GZIP gz;
    EXPECT_EQ(data, S(gz.ReadFile("fromgzip.bin.gz")));
}
#endif

TEST(Gzip, FailuresShowOnlyInTheResult) {
    AssertRecorder none;
    GZIP gz;
    std::remove("missing.bin");
    std::remove("missing.gz");
    EXPECT_FALSE(gz.CompressFile("missing.bin", "missing.gz"));
    EXPECT_FALSE(std::filesystem::exists("missing.gz")) << "no destination for a missing source";

    WriteFile("empty.bin", "");
    std::remove("empty.gz");
    EXPECT_FALSE(gz.CompressFile("empty.bin", "empty.gz"));
    EXPECT_TRUE(std::filesystem::exists("empty.gz")) << "the gzip file of an empty source is still made";
    STRING empty = gz.ReadFile("empty.gz");
    ASSERT_NE(nullptr, empty.Buffer);
    EXPECT_EQ(0, empty.StrLen);

    WriteFile("some.bin", "abc");
    EXPECT_FALSE(gz.CompressFile("some.bin", "no_such_folder/x.gz"));
    EXPECT_FALSE(gz.CompressFile(NULL, "x.gz"));

    STRING missing = gz.ReadFile("missing.gz");
    ASSERT_NE(nullptr, missing.Buffer);
    EXPECT_EQ(0, missing.StrLen);
    EXPECT_EQ("", S(gz.ReadFile(NULL)));

    std::string plain("plain text, not gzip\r\n\0x", 24);
    WriteFile("plain.txt", plain);
    EXPECT_EQ(plain, S(gz.ReadFile("plain.txt"))) << "a file that is no gzip is read unchanged";

    // A damaged gzip file gives what could be read, never more.
    std::string packed;
    {
        WriteFile("damaged.bin", Sample());
        ASSERT_TRUE(gz.CompressFile("damaged.bin", "damaged.gz"));
        packed = ReadAll("damaged.gz");
        WriteFile("damaged.gz", packed.substr(0, packed.size() / 2));
    }
    std::string partial = S(gz.ReadFile("damaged.gz"));
    EXPECT_LE(partial.size(), 10000u);
    EXPECT_EQ(Sample().substr(0, partial.size()), partial);
    EXPECT_EQ(0u, none.Count());
}

// A source that fails while it is read: the gzip file begun for it is removed
// again. The process's own memory file fails its first read on the host;
// Windows (and Wine) offer no file whose reads fail part way.
TEST(Gzip, FailedCompressionLeavesNoPartialFile) {
#ifdef _WIN32
    GTEST_SKIP() << "no file whose reads fail on Windows";
#else
    if (!std::filesystem::exists("/proc/self/mem"))
        GTEST_SKIP() << "no /proc/self/mem";
    AssertRecorder none;
    GZIP gz;
    std::remove("partial.gz");
    EXPECT_FALSE(gz.CompressFile("/proc/self/mem", "partial.gz"));
    EXPECT_FALSE(std::filesystem::exists("partial.gz"));
    EXPECT_EQ(0u, none.Count());
#endif
}

TEST(Gzip, ReadLimit) {
    std::string data = Sample();
    WriteFile("limit.bin", data);
    GZIP gz;
    ASSERT_TRUE(gz.CompressFile("limit.bin", "limit.gz"));
    struct {
        long long Limit;
        bool TooLarge;
    } cases[] = {{0, false}, {10000, false}, {9999, true}, {4096, true}, {1, true}, {1LL << 40, false}};
    for (const auto &c : cases) {
        int toolarge = -1;
        std::string got = S(gz.ReadFile("limit.gz", c.Limit, &toolarge));
        EXPECT_EQ(c.TooLarge ? 1 : 0, toolarge) << c.Limit;
        EXPECT_EQ(c.TooLarge ? std::string() : data, got) << c.Limit;
    }
}

TEST(Gzip, StreamCleanUp) {
    std::string data = Sample(3000);
    {
        GZIP gz;
        EXPECT_EQ(0, gz.Deflating);
        EXPECT_EQ(0, gz.Inflating);
        z_stream zero;
        memset(&zero, 0, sizeof(zero));
        EXPECT_EQ(0, memcmp(&zero, &gz.Stream, sizeof(zero)));
    }   // a fresh object touches no stream
    {
        GZIP gz;
        ASSERT_EQ(Z_OK, deflateInit(&gz.Stream, Z_DEFAULT_COMPRESSION));
        gz.Deflating = 1;
        unsigned char block[8192];
        gz.Stream.next_in = (Bytef *)data.data();
        gz.Stream.avail_in = (uInt)data.size();
        gz.Stream.next_out = block;
        gz.Stream.avail_out = sizeof(block);
        ASSERT_EQ(Z_OK, deflate(&gz.Stream, Z_NO_FLUSH));
        STRING out;
        out.AppendBytes(block, (int)(sizeof(block) - gz.Stream.avail_out));
        EXPECT_TRUE(gz.FinishDeflate(&out));
        EXPECT_EQ(0, gz.Deflating);
        std::string packed = S(out);
        std::string back(data.size() + 16, '\0');
        uLongf backlen = (uLongf)back.size();
        ASSERT_EQ(Z_OK, uncompress((Bytef *)&back[0], &backlen, (const Bytef *)packed.data(), (uLong)packed.size()));
        back.resize(backlen);
        EXPECT_EQ(data, back);
    }
    {
        GZIP gz;
        ASSERT_EQ(Z_OK, inflateInit(&gz.Stream));
        gz.Inflating = 1;
        EXPECT_TRUE(gz.EndInflate());
        EXPECT_EQ(0, gz.Inflating);
    }
    {
        // Open streams are ended by the destructor (the leak check of the
        // host build notices when they are not).
        GZIP a;
        ASSERT_EQ(Z_OK, deflateInit(&a.Stream, 9));
        a.Deflating = 1;
        GZIP b;
        ASSERT_EQ(Z_OK, inflateInit(&b.Stream));
        b.Inflating = 1;
    }
}
