#pragma once
// Which processes belong to the host's tree: the host itself and every process descended
// from it (Qt WebEngine plays the page's sound from such children). Read from /proc.

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace tamsell::loopback {

// The parent of `pid` according to <proc>/<pid>/stat, or nothing when it cannot be read.
std::optional<pid_t> parent_of(pid_t pid, const std::filesystem::path& proc = "/proc");

// True when `pid` is `root` or one of its descendants. Unknown processes are not in the tree.
bool in_tree(pid_t pid, pid_t root, const std::filesystem::path& proc = "/proc");

}  // namespace tamsell::loopback
