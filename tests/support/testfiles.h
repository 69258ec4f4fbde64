// Small file and waiting helpers of the tests that run whole programs: a
// file's bytes read or written as they are, and a condition polled until it
// holds or the time is up.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

// The file's bytes; "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Writes the bytes, replacing what the file held.
inline void WriteFile(const std::filesystem::path &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

// 1 as soon as the condition holds, asked every 50 ms; after ms milliseconds
// the condition's last answer.
inline bool WaitFor(const std::function<bool()> &condition, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}
