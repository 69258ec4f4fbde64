// Helpers of the Windows tests that run programs in folders of their own and
// change values of the test prefix's registry: files and folders, and a
// guard that puts a registry value back as it was. Plain system calls only:
// none of the library's code.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string.h>
#include <string>
#include <vector>

// The folder of the running test program.
inline std::string ExeFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof(path));
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\'));
}

inline std::string FullPath(const std::string &relative) {
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(relative.c_str(), sizeof(full), full, NULL);
    return std::string(full, n);
}

inline bool SamePath(const std::string &a, const std::string &b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

inline void WriteText(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// The whole file; empty when it cannot be read.
inline std::string ReadText(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Deletes the folder with everything in it.
inline void RemoveTree(const std::string &folder) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(folder.c_str());
}

// The names of the files in the folder (not its sub-folders), sorted.
inline std::vector<std::string> FilesIn(const std::string &folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.push_back(fd.cFileName);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// This process's environment as a block for CreateProcess, with the variable
// name set to value (replacing this process's own).
inline std::string EnvironmentWith(const std::string &name, const std::string &value) {
    std::string env;
    const std::string prefix = name + "=";
    char *block = GetEnvironmentStringsA();
    for (char *p = block; *p; p += strlen(p) + 1) {
        if (strncmp(p, prefix.c_str(), prefix.size()) != 0) {
            env += p;
            env.push_back(0);
        }
    }
    FreeEnvironmentStringsA(block);
    env += prefix + value;
    env.push_back(0);
    env.push_back(0);
    return env;
}

// ---- registry values ------------------------------------------------------------------

// The value's type and bytes; false when it cannot be read.
inline bool RawValue(HKEY root, const std::string &key, const char *name, DWORD *type, std::string *data) {
    HKEY h;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    std::vector<char> buf(65536);
    DWORD size = (DWORD)buf.size();
    LONG rc = RegQueryValueExA(h, name, NULL, type, (BYTE *)buf.data(), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS)
        return false;
    data->assign(buf.data(), size);
    return true;
}

inline void SetRawValue(HKEY root, const std::string &key, const char *name, DWORD type, const std::string &data) {
    HKEY h;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, key.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &h, NULL));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(h, name, 0, type, (const BYTE *)data.data(), (DWORD)data.size()));
    RegCloseKey(h);
}

inline void DeleteRawValue(HKEY root, const std::string &key, const char *name) {
    HKEY h;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(h, name);
    RegCloseKey(h);
}

// Changes a value of the test prefix for one test and puts the old one back.
class ValueGuard {
public:
    ValueGuard(HKEY root, const std::string &key, const char *name) : Root(root), Key(key), Name(name) {
        Existed = RawValue(root, key, name, &Type, &Data);
    }
    ~ValueGuard() {
        if (Existed)
            SetRawValue(Root, Key, Name.c_str(), Type, Data);
        else
            DeleteRawValue(Root, Key, Name.c_str());
    }
    HKEY Root;
    std::string Key;
    std::string Name;
    bool Existed;
    DWORD Type = REG_NONE;
    std::string Data;
};
