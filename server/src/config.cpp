#include "config.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace tamsell::server {

namespace {
std::string trim(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

std::vector<std::string> split_list(const std::string& value) {
  std::vector<std::string> out;
  std::string item;
  for (char c : value + " ") {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  return out;
}

std::int64_t parse_number(const std::string& value, std::int64_t minimum) {
  std::int64_t out = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out);
  if (error != std::errc() || end != value.data() + value.size() || out < minimum)
    throw std::runtime_error("expected a whole number of at least " + std::to_string(minimum));
  return out;
}

std::string parse_origin(std::string value) {
  if (!value.empty() && value.back() == '/') value.pop_back();
  const bool scheme_ok = value.starts_with("https://") || value.starts_with("http://");
  const auto host_start = value.find("://") + 3;
  if (!scheme_ok || value.size() <= host_start || value.find('/', host_start) != std::string::npos)
    throw std::runtime_error("expected an origin such as https://host[:port]");
  return value;
}
}  // namespace

Config parse_config(const std::string& text, const std::string& name) {
  Config c;
  const std::map<std::string, std::function<void(const std::string&)>> keys = {
      {"listen", [&](const std::string& v) { c.listen = v; }},
      {"database", [&](const std::string& v) { c.database = v; }},
      {"origin", [&](const std::string& v) { c.origin = parse_origin(v); }},
      {"cors_origins", [&](const std::string& v) { c.cors_origins = split_list(v); }},
      {"jwt_key_file", [&](const std::string& v) { c.jwt_key_file = v; }},
      {"turn_secret_file", [&](const std::string& v) { c.turn_secret_file = v; }},
      {"turn_urls", [&](const std::string& v) { c.turn_urls = split_list(v); }},
      {"turn_ttl", [&](const std::string& v) { c.turn_ttl = parse_number(v, 60); }},
      {"refresh_limit_sign_in", [&](const std::string& v) { c.refresh_limit_sign_in = parse_number(v, 1); }},
      {"refresh_limit_address", [&](const std::string& v) { c.refresh_limit_address = parse_number(v, 1); }},
      {"downloads_per_address", [&](const std::string& v) { c.downloads_per_address = parse_number(v, 1); }},
      {"releases_dir", [&](const std::string& v) { c.releases_dir = v; }},
      {"galene_group_prefix", [&](const std::string& v) { c.galene_group_prefix = v; }},
      {"websocket_url", [&](const std::string& v) { c.websocket_url = v; }},
      {"trusted_proxies", [&](const std::string& v) { c.trusted_proxies = split_list(v); }},
      {"threads", [&](const std::string& v) { c.threads = static_cast<int>(parse_number(v, 1)); }},
      {"access_ttl", [&](const std::string& v) { c.access_ttl = parse_number(v, 1); }},
      {"refresh_ttl", [&](const std::string& v) { c.refresh_ttl = parse_number(v, 60); }},
      {"refresh_reuse_grace", [&](const std::string& v) { c.refresh_reuse_grace = parse_number(v, 0); }},
      {"join_code_ttl", [&](const std::string& v) { c.join_code_ttl = parse_number(v, 1); }},
      {"invitation_ttl", [&](const std::string& v) { c.invitation_ttl = parse_number(v, 1); }},
      {"rate_limit_attempts", [&](const std::string& v) { c.rate_limit_attempts = parse_number(v, 1); }},
      {"rate_limit_window", [&](const std::string& v) { c.rate_limit_window = parse_number(v, 1); }},
  };

  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::string where = name + ":" + std::to_string(number) + ": ";
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) throw std::runtime_error(where + "expected `key = value`");
    const std::string key = trim(line.substr(0, equals));
    const auto setter = keys.find(key);
    if (setter == keys.end()) throw std::runtime_error(where + "unknown key `" + key + "`");
    try {
      setter->second(trim(line.substr(equals + 1)));
    } catch (const std::exception& e) {
      throw std::runtime_error(where + key + ": " + e.what());
    }
  }
  if (c.listen.starts_with("unix:") && !c.listen_unix_path().starts_with("/"))
    throw std::runtime_error(name + ": listen = unix: needs an absolute path");
  // The group name becomes part of a Galène group path: it must not start with "/" or hold "..".
  if (c.galene_group_prefix.starts_with("/") || c.galene_group_prefix.find("..") != std::string::npos)
    throw std::runtime_error(name + ": galene_group_prefix must not start with / or contain ..");
  return c;
}

Config load_config(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the configuration file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return parse_config(text.str(), path);
}

std::string read_secret_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the secret file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  std::string secret = text.str();
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  if (secret.empty()) throw std::runtime_error("the secret file " + path + " is empty");
  return secret;
}

std::string Config::listen_unix_path() const {
  return listen.starts_with("unix:") ? listen.substr(5) : std::string();
}

std::string Config::listen_host() const {
  const auto colon = listen.rfind(':');
  std::string host = listen.substr(0, colon == std::string::npos ? 0 : colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host.empty() ? "127.0.0.1" : host;
}

unsigned short Config::listen_port() const {
  const auto colon = listen.rfind(':');
  const std::int64_t port = parse_number(listen.substr(colon == std::string::npos ? 0 : colon + 1), 0);
  if (port > 65535) throw std::runtime_error("listen: port out of range");
  return static_cast<unsigned short>(port);
}

std::string Config::auth_server_url() const { return origin + auth_server_path; }

std::string Config::conference_websocket_url() const {
  if (!websocket_url.empty()) return websocket_url;
  const auto host_start = origin.find("://") + 3;
  const std::string scheme = origin.starts_with("https://") ? "wss://" : "ws://";
  return scheme + origin.substr(host_start) + "/ws";
}

}  // namespace tamsell::server
