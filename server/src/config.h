#pragma once
// The service's settings: a file of `key = value` lines ('#' starts a comment). Secrets are
// never values here; the file names the files that hold them. Keys are listed in server/README.md.
#include <cstdint>
#include <string>
#include <vector>

namespace tamsell::server {

struct Config {
  std::string listen = "127.0.0.1:8081";
  std::string database;
  std::string origin;  // public https origin, no trailing "/"
  std::vector<std::string> cors_origins;
  std::string jwt_key_file;
  std::string turn_secret_file;
  std::vector<std::string> turn_urls;
  std::int64_t turn_ttl = 3600;  // also how long a revoked member can keep relaying
  std::string releases_dir;
  std::string galene_group_prefix = "tamsell/";
  std::string websocket_url;  // default: wss://<origin host>/ws
  // "unix" stands for every peer on the Unix socket.
  std::vector<std::string> trusted_proxies{"127.0.0.1", "::1", "unix"};
  int threads = 2;
  std::int64_t access_ttl = 900;
  std::int64_t refresh_ttl = 180LL * 86400;
  std::int64_t refresh_reuse_grace = 60;
  std::int64_t join_code_ttl = 120;
  std::int64_t invitation_ttl = 365LL * 86400;
  std::int64_t rate_limit_attempts = 20;
  std::int64_t rate_limit_window = 600;
  // Refreshes allowed per hour (all at once, or refilled evenly): a program renews every
  // 15 minutes and once at each start; a household shares one address.
  std::int64_t refresh_limit_sign_in = 60;
  std::int64_t refresh_limit_address = 600;
  std::int64_t downloads_per_address = 4;  // update packages sent at once to one address

  // `listen = unix:/path` names a Unix socket file instead of an address and port.
  std::string listen_unix_path() const;
  std::string listen_host() const;
  unsigned short listen_port() const;
  std::string auth_server_url() const;  // where clients POST for a conference token
  std::string conference_websocket_url() const;
};

// Throws std::runtime_error naming the file and line of the first problem.
Config load_config(const std::string& path);
Config parse_config(const std::string& text, const std::string& name);

// The contents of a secret file without trailing line breaks; throws when missing or empty.
std::string read_secret_file(const std::string& path);

inline constexpr const char* auth_server_path = "/v1/galene/auth";

}  // namespace tamsell::server
