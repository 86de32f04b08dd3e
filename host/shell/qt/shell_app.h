#pragma once
// Start-up, the event loop and the end of the program.

#include <memory>

class QApplication;

namespace tamsell::platform {
class Platform;
class InstanceClaim;
}  // namespace tamsell::platform

namespace tamsell::shell {

// Assembles the host and its window and runs the event loop; answers the exit status. `claim`
// is this copy's instance claim (none when it could not be made); later starts are served on it.
int run(QApplication& app, std::unique_ptr<platform::Platform> platform,
        std::unique_ptr<platform::InstanceClaim> claim);

}  // namespace tamsell::shell
