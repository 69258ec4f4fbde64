// A message written on a disk that fills up (a real full disk: the tests'
// tmpfs, scripts/fulldisk.sh): what fits stays as a valid, shorter WAV file
// whose sizes say how much it holds, and when not even the header and one
// sample fit, no file stays. Natively and under Wine (the system's "disk
// full" reaches the program as it does on Windows).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assertrecorder.h"
#include "fulldisk.h"
#include "merrow/base/osysfile.h"
#include "merrow/media/sounds.h"

namespace fs = std::filesystem;

namespace {

// Three seconds of a ramp at 8000 samples per second, 16 bits.
std::unique_ptr<BASESOUND> Ramp(int seconds) {
    std::unique_ptr<BASESOUND> s(CreateSound("SOUND WAV16:8000"));
    for (int i = 0; i < seconds * 8000; i++) {
        short v = (short)((i * 37) % 30000 - 15000);
        s->Data.AppendBytes(&v, 2);
    }
    return s;
}

class SoundSave : public ::testing::Test {
protected:
    fs::path Folder;
    void SetUp() override {
        fs::path disk = FullDiskFolder();
        ASSERT_FALSE(disk.empty()) << "ONDEL_FULLDISK names no disk";
        Folder = disk / "soundsave";
        fs::remove_all(Folder);
        fs::create_directories(Folder);
    }
    void TearDown() override { fs::remove_all(Folder); }
    std::string Path(const char *name) { return (Folder / name).string(); }
};

TEST_F(SoundSave, WhatFitsStaysAsAValidWavFileOrNoFileStays) {
    AssertRecorder reports;
    std::unique_ptr<BASESOUND> sound = Ramp(3);
    // Room for all of it.
    SOUNDSAVE r;
    EXPECT_EQ(SOUND_SAVED, SaveSoundKeepingWhatFits(*sound, FILENAME(Path("whole.wav").c_str()), &r));
    EXPECT_EQ(48000, r.BytesKept);
    std::unique_ptr<BASESOUND> whole(LoadSoundFile(FILENAME(Path("whole.wav").c_str())));
    ASSERT_TRUE(whole);
    EXPECT_EQ(48000, whole->Data.StrLen);
    fs::remove(Path("whole.wav"));

    // About 20 KiB free: the beginning of the message stays.
    long long free = FillDisk(Folder, 20 * 1024);
    ASSERT_GT(free, 4096);
    ASSERT_LT(free, 48000);
    EXPECT_EQ(SOUND_SAVEDPART, SaveSoundKeepingWhatFits(*sound, FILENAME(Path("part.wav").c_str()), &r));
    EXPECT_EQ(1, r.DiskFull) << "error " << r.Error << ", system " << r.SystemError;
    EXPECT_GT(r.BytesKept, 0);
    EXPECT_LT(r.BytesKept, 48000);
    EXPECT_EQ(0, r.BytesKept % 2);
    std::unique_ptr<BASESOUND> part(LoadSoundFile(FILENAME(Path("part.wav").c_str())));
    ASSERT_TRUE(part);
    EXPECT_EQ("SOUND WAV16:8000", std::string(part->Format.Buffer));
    ASSERT_EQ(r.BytesKept, part->Data.StrLen);
    EXPECT_EQ(0, memcmp(part->Data.Buffer, sound->Data.Buffer, (size_t)r.BytesKept)) << "the message's beginning";

    // Nothing free: no file at all, not even an empty one.
    FillDisk(Folder, 0);
    EXPECT_EQ(SOUND_NOTSAVED, SaveSoundKeepingWhatFits(*sound, FILENAME(Path("none.wav").c_str()), &r));
    EXPECT_EQ(1, r.DiskFull) << "error " << r.Error << ", system " << r.SystemError;
    EXPECT_EQ(0, r.BytesKept);
    EXPECT_FALSE(fs::exists(Path("none.wav")));

    // The same for the line's codings: an A-law sound keeps its bytes in
    // the file's bit order.
    fs::remove(Folder / "filler");
    fs::remove(Path("part.wav"));
    std::unique_ptr<BASESOUND> alaw(CreateSound("SOUND ALAW:8000"));
    for (int i = 0; i < 40000; i++) {
        unsigned char b = (unsigned char)(i * 13);
        alaw->Data.AppendBytes(&b, 1);
    }
    FillDisk(Folder, 12 * 1024);
    EXPECT_EQ(SOUND_SAVEDPART, SaveSoundKeepingWhatFits(*alaw, FILENAME(Path("alaw.wav").c_str()), &r));
    std::unique_ptr<BASESOUND> back(LoadSoundFile(FILENAME(Path("alaw.wav").c_str())));
    ASSERT_TRUE(back);
    ASSERT_EQ(r.BytesKept, back->Data.StrLen);
    EXPECT_EQ(0, memcmp(back->Data.Buffer, alaw->Data.Buffer, (size_t)r.BytesKept));
    EXPECT_EQ(0u, reports.Count());
}

// A file that cannot be made at all (its folder is gone) is no full disk.
TEST_F(SoundSave, AFileThatCannotBeMadeIsAWriteError) {
    std::unique_ptr<BASESOUND> sound = Ramp(1);
    SOUNDSAVE r;
    EXPECT_EQ(SOUND_NOTSAVED, SaveSoundKeepingWhatFits(*sound, FILENAME(Path("gone/x.wav").c_str()), &r));
    EXPECT_EQ(0, r.DiskFull);
    EXPECT_FALSE(fs::exists(Path("gone")));
}

}  // namespace
