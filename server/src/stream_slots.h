#pragma once
// Push channels held open at once. Each one holds a connection for as long as its token
// lives, so one member opening them in a loop could take every connection the service has
// and leave the other routes nothing: a sign-in gets a few (a reconnect may overlap the old
// channel), a user a few more (several devices), and all channels together at most a share
// of the connections. Thread-safe.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace tamsell::server {

class StreamSlots {
 public:
  StreamSlots(int per_sign_in, int per_user, int total);

  // Which limit a refused channel ran into.
  enum class Refusal { none, sign_in, user, total };
  struct Taken {
    std::shared_ptr<const void> slot;  // freed when the last copy is gone; null when refused
    Refusal refusal = Refusal::none;
  };
  Taken take(const std::string& user_id, const std::string& sign_in);

  // The service learns how many connections it may hold only once it listens.
  void set_total(int total);

 private:
  struct State {
    std::mutex mutex;
    std::unordered_map<std::string, int> per_sign_in_in_use;
    std::unordered_map<std::string, int> per_user_in_use;
    int in_use = 0;
    int per_sign_in;
    int per_user;
    int total;
  };
  // Shared with the slots, which may outlive this object during shutdown.
  std::shared_ptr<State> state_;
};

}  // namespace tamsell::server
