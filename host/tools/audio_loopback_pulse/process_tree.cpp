#include "process_tree.h"

#include <fstream>
#include <sstream>
#include <string>

namespace tamsell::loopback {

std::optional<pid_t> parent_of(pid_t pid, const std::filesystem::path& proc) {
  std::ifstream in(proc / std::to_string(pid) / "stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // "pid (comm) state ppid ...": comm may itself hold spaces and parentheses, so the fields
  // are counted from the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  char state = 0;
  long ppid = -1;
  if (!(rest >> state >> ppid) || ppid < 0) return std::nullopt;
  return static_cast<pid_t>(ppid);
}

bool in_tree(pid_t pid, pid_t root, const std::filesystem::path& proc) {
  // A chain longer than this is a loop in a damaged /proc, not a real tree.
  for (int depth = 0; depth < 256 && pid > 0; ++depth) {
    if (pid == root) return true;
    const auto parent = parent_of(pid, proc);
    if (!parent || *parent == pid) return false;
    pid = *parent;
  }
  return false;
}

}  // namespace tamsell::loopback
