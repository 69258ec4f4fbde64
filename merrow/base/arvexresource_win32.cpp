// Application frame: the module that dialogs, menus, accelerators and strings
// are loaded from. A file of its own: the OS layer reads resource strings
// through it, and libraries without the frame (the port monitor) link the OS
// layer.
#include <windows.h>

#include "merrow/base/arvex.h"

HMODULE gResourceModule = NULL; // NULL: the program's own module

void *ARVEXAPP::GetResourceModule() { return gResourceModule ? gResourceModule : GetModuleHandleA(NULL); }

void ARVEXAPP::SetResourceModule(void *module) { gResourceModule = (HMODULE)module; }
