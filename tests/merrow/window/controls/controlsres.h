// Resources of the control test program itself (not in the language module).
#pragma once

#define IDI_CT_PROGRAMONLY  120   // an icon found only in the test program
#define IDB_CT_PALETTE      121   // 8 x 8, 16 colours: bottom-left red, grey 192 left, grey 128 bottom right
