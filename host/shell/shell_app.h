#pragma once
// Start-up, the event loop and the end of the program.

class QApplication;

namespace tamsell::shell {

// Assembles the host and its window and runs the event loop; answers the exit status.
int run(QApplication& app);

}  // namespace tamsell::shell
