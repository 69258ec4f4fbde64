// The stand-in firewall server (tests/peers/fakefirewall) registered for the
// firewall manager and authorised-application classes under
// HKLM\Software\Classes\CLSID while the object lives; the system's
// registration is put back at its end. The tests that use it share the
// CTest lock "firewallclasses".
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "winprobe.h"

class FAKEFIREWALLREGISTRATION {
public:
    explicit FAKEFIREWALLREGISTRATION(const std::string &dll) {
        for (const char *id : {"{304CE942-6E39-40D8-943A-B913C40C9CD4}", "{EC9846B3-2762-4A6B-A214-6ACB603462D2}"}) {
            std::string key = std::string("Software\\Classes\\CLSID\\") + id + "\\InprocServer32";
            Guards.emplace_back(new ValueGuard(HKEY_LOCAL_MACHINE, key, ""));
            Guards.emplace_back(new ValueGuard(HKEY_LOCAL_MACHINE, key, "ThreadingModel"));
            SetRawValue(HKEY_LOCAL_MACHINE, key, "", REG_SZ, dll + '\0');
            SetRawValue(HKEY_LOCAL_MACHINE, key, "ThreadingModel", REG_SZ, std::string("Both") + '\0');
        }
    }

private:
    std::vector<std::unique_ptr<ValueGuard>> Guards;
};
