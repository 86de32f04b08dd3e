// xdg-open, found on PATH and started with the link as its one argument (never through a
// shell, so nothing in the link is ever interpreted). Some desktops' xdg-open waits for the
// browser it starts, so a thread of its own reaps it instead of the caller.

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/link_opener.h"
#include "platform/posix/posix_parts.h"

namespace tamsell::platform {
namespace {

constexpr std::string_view kOpener = "xdg-open";

Result<std::filesystem::path> find_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // Only absolute entries: a relative one would depend on the working folder.
    if (dir.empty() || dir.front() != '/') continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return Error{std::string(program) + " was not found on PATH"};
}

class PosixLinkOpener final : public LinkOpener {
 public:
  Result<void> open(const std::string& url) override {
    auto program = find_on_path(kOpener);
    if (!program) return program.error();
    auto spawned = posix::spawn_child(program.value(), {url});
    if (!spawned) return spawned.error();
    std::unique_ptr<ChildProcess> child = std::move(spawned.value().process);
    child->close_stdin();
    std::thread([child = std::move(child)] { (void)child->wait(); }).detach();
    return {};
  }
};

}  // namespace

std::unique_ptr<LinkOpener> make_link_opener() { return std::make_unique<PosixLinkOpener>(); }

}  // namespace tamsell::platform
