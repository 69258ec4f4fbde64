// The process-wide slot of the dynamic array being sorted.
#include "merrow/base/dynarray.h"

#include <new>

void *DYNARRAYSORT::SortThis = NULL;
int DYNARRAYSORT::SortFlags = 0;

CRITSECT &DYNARRAYSORT::Lock() {
    // Built once, even when threads meet here together; never destroyed, so
    // sorts at the program's exit still find it.
    static CRITSECT *lock = new CRITSECT();
    return *lock;
}
