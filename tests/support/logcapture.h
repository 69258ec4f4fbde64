// Captures the log written while it lives, into a file of the test's
// working folder, at the given level mask.
#pragma once

#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "merrow/base/arvex.h"

class LOGCAPTURE {
public:
    explicit LOGCAPTURE(const char *name, const char *mask = "/D:1")
        : Path((std::filesystem::current_path() / name).string()) {
        LogitReset();
        remove(Path.c_str());
        LogitOption(("/LOGIT:" + Path).c_str());
        LogitOption(mask);
    }
    ~LOGCAPTURE() { LogitReset(); }

    // Closes the log and returns everything written to it.
    std::string Text() {
        LogitOption("/LOGITCLOSE");
        std::ifstream f(Path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    // What has been written so far; the log stays open (each line is
    // written through at once).
    std::string SoFar() const {
        std::ifstream f(Path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

private:
    std::string Path;
};
