#pragma once
// Parallel downloads per client address. A download holds its connection for as long as
// the client reads, so a few addresses opening many at once could take every connection;
// each address gets a fixed number of slots. Thread-safe.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tamsell::server {

class DownloadSlots {
 public:
  explicit DownloadSlots(int per_source);

  // A slot of `source`, freed when the last copy of the pointer is gone; null when
  // `source` already has all its slots in use.
  std::shared_ptr<const void> take(const std::string& source);

 private:
  struct State {
    std::mutex mutex;
    std::unordered_map<std::string, int> in_use;
    int per_source;
  };
  // Shared with the slots, which may outlive this object during shutdown.
  std::shared_ptr<State> state_;
};

}  // namespace tamsell::server
