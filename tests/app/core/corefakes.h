// The application core's seams as the tests give them: a window side that
// records what it is asked to show, a system with fixed answers that records
// the programs and sounds it is asked to start, an outside address book, and
// small helpers for files and values.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/appcore.h"

// ---- files and values ---------------------------------------------------------------------

inline std::string ReadBytes(const std::filesystem::path &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return "<missing>";
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void WriteBytes(const std::filesystem::path &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

inline std::string Str(const STRING &s) {
    return s.Buffer ? std::string(s.Buffer, (size_t)s.StrLen) : "<no buffer>";
}

// The value of a key without adding it.
inline std::string Value(const HASH &h, const char *key) {
    int i = h.Find(key);
    if (i < 0)
        return "<missing>";
    return Str(*h.GetValueAt(i));
}

// ---- fakes of the seams ---------------------------------------------------------------

class FAKEUI : public APPUI {
public:
    std::mutex Lock;
    std::vector<std::string> Events;
    void InfoBox(const STRING &title, const STRING &text) override {
        Add("box|" + Str(title) + "|" + Str(text));
    }
    void ShowHelpTopic(int topic) override { Add("help|" + std::to_string(topic)); }
    void RunIntroWizard() override { Add("wizard"); }
    void SetStatusText(int part, const STRING &text) override {
        Add("status|" + std::to_string(part) + "|" + Str(text));
    }
    void ShowNotice(const STRING &title, const STRING &text) override {
        Add("notice|" + Str(title) + "|" + Str(text));
    }

private:
    void Add(const std::string &event) {
        std::lock_guard<std::mutex> hold(Lock);
        Events.push_back(event);
    }
};

const unsigned long kInfoText = 0x102030;   // 1056816
const unsigned long kInfoBk = 0xE1FFFF;     // 14811135

// One program start the system was asked for.
struct STARTEDPROGRAM {
    std::string Program, Arguments, Title;
    int Flags, WaitMs;
};

class FAKESYSTEM : public APPSYSTEM {
public:
    int Version = 5;
    int Dpi = 96;
    bool LocationOk = false;
    std::string Country, Area;
    bool ProtectWorks = true;
    int Protects = 0;
    // Program starts: recorded and answered with StartResult, or handed to
    // the platform's own start with RealPrograms.
    std::vector<STARTEDPROGRAM> Started;
    int StartResult = APP_PROGRAM_STARTED;
    bool RealPrograms = false;
    // Sounds: recorded in the order played; each play takes SoundMs and
    // notes whether another play ran at the same time.
    std::mutex SoundLock;
    std::vector<std::string> Played;
    int SoundMs = 0;
    std::atomic<int> Playing{0};
    std::atomic<int> MostAtOnce{0};

    int GetWindowsVersion() override { return Version; }
    unsigned long GetSysColor(int index) override {
        return index == APP_COLOR_INFOTEXT ? kInfoText : index == APP_COLOR_INFOBK ? kInfoBk : 0xBAD;
    }
    int GetScreenDpiY() override { return Dpi; }
    int GetLocation(STRING &country, STRING &area) override {
        if (!LocationOk)
            return 0;
        country = STRING(Country.c_str());
        area = STRING(Area.c_str());
        return 1;
    }
    // Sealed: "SEALED:" and the secret's bytes reversed.
    int ProtectSecret(const STRING &clear, STRING &sealed) override {
        Protects++;
        if (!ProtectWorks)
            return 0;
        std::string c = Str(clear);
        std::reverse(c.begin(), c.end());
        std::string s = "SEALED:" + c;
        sealed.Make((int)s.size(), s.data());
        return 1;
    }
    int UnprotectSecret(const STRING &sealed, STRING &clear) override {
        std::string s = Str(sealed);
        if (s.compare(0, 7, "SEALED:") != 0)
            return 0;
        std::string c = s.substr(7);
        std::reverse(c.begin(), c.end());
        clear.Make((int)c.size(), c.data());
        return 1;
    }
    int StartProgram(const char *program, const char *arguments, const char *title, int flags,
                     int waitms) override {
        Started.push_back({program ? program : "<NULL>", arguments ? arguments : "<NULL>", title ? title : "<NULL>",
                           flags, waitms});
        if (RealPrograms)
            return APPSYSTEM::StartProgram(program, arguments, title, flags, waitms);
        return StartResult;
    }
    int PlaySound(const char *file) override {
        int now = ++Playing;
        int most = MostAtOnce.load();
        while (now > most && !MostAtOnce.compare_exchange_weak(most, now)) {
        }
        if (SoundMs > 0)
            OSYS::Sleep(SoundMs);
        {
            std::lock_guard<std::mutex> hold(SoundLock);
            Played.push_back(file ? file : "<NULL>");
        }
        --Playing;
        return 1;
    }
    size_t PlayedCount() {
        std::lock_guard<std::mutex> hold(SoundLock);
        return Played.size();
    }
};

class FAKECONTACTS : public CONTACTSOURCE {
public:
    bool Opens = true;
    int Loads = 0;
    std::vector<CONTACT> Contacts;
    int Load() override {
        Loads++;
        return Opens ? 1 : 0;
    }
    int GetContactCount() override { return (int)Contacts.size(); }
    const CONTACT *GetContact(int i) override { return &Contacts[(size_t)i]; }
};
