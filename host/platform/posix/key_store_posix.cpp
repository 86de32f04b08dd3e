// Where the per-user sealing key lives on POSIX: the desktop's Secret Service (GNOME Keyring,
// KWallet …) through libsecret when one answers, else a private key file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/posix/posix_parts.h"

namespace tamsell::platform::posix {
namespace {

// A keyring that is locked may put up an unlock prompt, and a bus whose service hangs answers
// never; the vault command must not freeze the window for that long.
constexpr std::chrono::seconds kSecretServiceTimeout{3};

const SecretSchema& key_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "ru.hollowbright.tamsell.SessionKey";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "purpose";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return schema;
}

// Cancels the GIO operation it guards when it takes longer than the timeout.
class Watchdog {
 public:
  explicit Watchdog(GCancellable* cancellable)
      : cancellable_(cancellable), thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!wake_.wait_for(lock, kSecretServiceTimeout, [this] { return done_; })) {
            g_cancellable_cancel(cancellable_);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

std::string to_hex(const Key& key) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : key) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0xF]);
  }
  return text;
}

Result<Key> from_hex(const char* text) {
  Key key;
  const std::string hex(text);
  if (hex.size() != 2 * kKeyBytes) return Error{"the stored session key is damaged"};
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    char* end = nullptr;
    const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return Error{"the stored session key is damaged"};
    key.push_back(static_cast<std::uint8_t>(value));
  }
  return key;
}

Result<Key> random_key() {
  Key key(kKeyBytes);
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return Error{"no random key available"};
  return key;
}

Error glib_error(GError* error, const char* fallback) {
  Error result{error ? std::string(error->message) : std::string(fallback)};
  if (error) g_error_free(error);
  return result;
}

}  // namespace

Result<Key> secret_service_key(bool create) {
  // Without a session bus libsecret would try to autolaunch one; there is no keyring to ask.
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); !bus || !*bus) {
    return Error{"no desktop session bus"};
  }
  GCancellable* cancellable = g_cancellable_new();
  Result<Key> result = Error{};
  {
    Watchdog watchdog(cancellable);
    GError* error = nullptr;
    gchar* stored =
        secret_password_lookup_sync(&key_schema(), cancellable, &error, "purpose", "session-key", nullptr);
    if (stored) {
      result = from_hex(stored);
      secret_password_free(stored);
    } else if (error) {
      result = glib_error(error, "");
    } else if (!create) {
      result = Error{"the desktop keyring holds no session key"};
    } else if (auto key = random_key(); !key) {
      result = key.error();
    } else {
      std::string hex = to_hex(key.value());
      const gboolean stored_ok =
          secret_password_store_sync(&key_schema(), SECRET_COLLECTION_DEFAULT, "Tamsell session key",
                                     hex.c_str(), cancellable, &error, "purpose", "session-key", nullptr);
      OPENSSL_cleanse(hex.data(), hex.size());
      result = stored_ok ? std::move(key) : Result<Key>(glib_error(error, "the keyring refused the key"));
    }
  }
  g_object_unref(cancellable);
  return result;
}

Result<Key> key_file_key(const std::filesystem::path& key_dir, bool create) {
  if (key_dir.empty()) return Error{"no folder for the session key"};
  const std::filesystem::path file = key_dir / "session.key";

  const int existing = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (existing >= 0) {
    Key key(kKeyBytes + 1);
    const ssize_t got = ::read(existing, key.data(), key.size());
    ::close(existing);
    if (got != static_cast<ssize_t>(kKeyBytes)) return Error{"the session key file is damaged"};
    key.resize(kKeyBytes);
    return key;
  }
  if (errno != ENOENT || !create) return last_os_error();

  std::error_code made;
  std::filesystem::create_directories(key_dir, made);
  if (made) return os_error(made.value());
  ::chmod(key_dir.c_str(), 0700);

  auto key = random_key();
  if (!key) return key.error();
  // Written under a private name (per process and per call: threads of one process must not
  // share it) and linked into place, so a concurrent start either creates the key or finds a
  // complete one; never a half-written file.
  static std::atomic<std::uint64_t> drafts{0};
  const std::filesystem::path draft =
      key_dir / ("session.key." + std::to_string(::getpid()) + "-" +
                 std::to_string(drafts.fetch_add(1, std::memory_order_relaxed)) + ".tmp");
  const int fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return last_os_error();
  const bool written =
      ::write(fd, key.value().data(), kKeyBytes) == static_cast<ssize_t>(kKeyBytes) && ::fsync(fd) == 0;
  const int write_errno = errno;
  ::close(fd);
  if (!written) {
    ::unlink(draft.c_str());
    return os_error(write_errno);
  }
  const int linked = ::link(draft.c_str(), file.c_str());
  const int link_errno = errno;
  ::unlink(draft.c_str());
  if (linked != 0) {
    OPENSSL_cleanse(key.value().data(), key.value().size());
    if (link_errno == EEXIST) return key_file_key(key_dir, false);
    return os_error(link_errno);
  }
  return key;
}

}  // namespace tamsell::platform::posix
