// The installation's copy step (setupcopy_win32.cpp): SETUP::CopyStep is
// the step function of the wizard (declared with the other pages in
// setupwizard_win32.h); SETUP::ActualCopy is its worker.
//
// Windows only.
#pragma once

namespace SETUP {

// The worker of the copy step on its own thread; parameter: the frame, the
// progress bar and the page (valid until it ends). Returns 0.
int ActualCopy(void *parameter);

} // namespace SETUP
