// The POSIX sealing key kept by the desktop's Secret Service, against a stand-in service on a
// private session bus (the real user's keyring is never touched).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "private_bus.h"
#include "test_support.h"

namespace tamsell {
namespace {

using Attributes = std::map<std::string, std::string>;

// Just enough of org.freedesktop.Secret.Service for libsecret's password calls: a "plain"
// session, SearchItems, Unlock, GetSecrets and CreateItem on the default collection alias.
class FakeSecretService final : public test::BusService {
 public:
  explicit FakeSecretService(const std::string& address) : BusService(address, "org.freedesktop.secrets") {
    static const sd_bus_vtable service[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("OpenSession", "sv", "vo", &FakeSecretService::open_session,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SearchItems", "a{ss}", "aoao", &FakeSecretService::search_items,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Unlock", "ao", "aoo", &FakeSecretService::unlock, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetSecrets", "aoo", "a{o(oayays)}", &FakeSecretService::get_secrets,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    static const sd_bus_vtable collection[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("CreateItem", "a{sv}(oayays)b", "oo", &FakeSecretService::create_item,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                             service, this);
    sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/secrets/aliases/default",
                             "org.freedesktop.Secret.Collection", collection, this);
    start();
  }
  ~FakeSecretService() override { stop(); }

  struct Item {
    Attributes attributes;
    std::string secret;
  };
  std::vector<Item> items() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }

 private:
  static FakeSecretService& self(void* pointer) { return *static_cast<FakeSecretService*>(pointer); }
  static std::string path_of(std::size_t index) {
    return "/org/freedesktop/secrets/collection/login/" + std::to_string(index + 1);
  }

  static int open_session(sd_bus_message* call, void*, sd_bus_error* error) {
    const char* algorithm = nullptr;
    sd_bus_message_read(call, "s", &algorithm);
    if (std::string(algorithm) != "plain") {
      return sd_bus_error_set(error, "org.freedesktop.DBus.Error.NotSupported", "only plain sessions");
    }
    return sd_bus_reply_method_return(call, "vo", "s", "", "/org/freedesktop/secrets/session/1");
  }

  static int read_attributes(sd_bus_message* message, Attributes& out) {
    int r = sd_bus_message_enter_container(message, 'a', "{ss}");
    if (r < 0) return r;
    const char *key = nullptr, *value = nullptr;
    while ((r = sd_bus_message_read(message, "{ss}", &key, &value)) > 0) out[key] = value;
    if (r < 0) return r;
    return sd_bus_message_exit_container(message);
  }

  static int reply_paths(sd_bus_message* call, const std::vector<std::string>& paths,
                         const char* tail_signature) {
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "o");
    for (const auto& path : paths)
      if (r >= 0) r = sd_bus_message_append(reply, "o", path.c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0 && std::string(tail_signature) == "ao") r = sd_bus_message_append(reply, "ao", 0);
    if (r >= 0 && std::string(tail_signature) == "o") r = sd_bus_message_append(reply, "o", "/");
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }

  static int search_items(sd_bus_message* call, void* pointer, sd_bus_error*) {
    Attributes wanted;
    if (int r = read_attributes(call, wanted); r < 0) return r;
    std::vector<std::string> found;
    {
      std::lock_guard<std::mutex> lock(self(pointer).mutex_);
      const auto& items = self(pointer).items_;
      for (std::size_t i = 0; i < items.size(); ++i) {
        bool matches = true;
        for (const auto& [key, value] : wanted) {
          auto have = items[i].attributes.find(key);
          matches = matches && have != items[i].attributes.end() && have->second == value;
        }
        if (matches) found.push_back(path_of(i));
      }
    }
    return reply_paths(call, found, "ao");
  }

  static int unlock(sd_bus_message* call, void*, sd_bus_error*) {
    std::vector<std::string> paths;
    sd_bus_message_enter_container(call, 'a', "o");
    const char* path = nullptr;
    while (sd_bus_message_read(call, "o", &path) > 0) paths.emplace_back(path);
    sd_bus_message_exit_container(call);
    return reply_paths(call, paths, "o");
  }

  static int get_secrets(sd_bus_message* call, void* pointer, sd_bus_error*) {
    std::vector<std::string> paths;
    sd_bus_message_enter_container(call, 'a', "o");
    const char* path = nullptr;
    while (sd_bus_message_read(call, "o", &path) > 0) paths.emplace_back(path);
    sd_bus_message_exit_container(call);

    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{o(oayays)}");
    {
      std::lock_guard<std::mutex> lock(self(pointer).mutex_);
      const auto& items = self(pointer).items_;
      for (std::size_t i = 0; i < items.size() && r >= 0; ++i) {
        if (std::find(paths.begin(), paths.end(), path_of(i)) == paths.end()) continue;
        const std::string& secret = items[i].secret;
        r = sd_bus_message_open_container(reply, 'e', "o(oayays)");
        if (r >= 0) r = sd_bus_message_append(reply, "o", path_of(i).c_str());
        if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "oayays");
        if (r >= 0) r = sd_bus_message_append(reply, "o", "/org/freedesktop/secrets/session/1");
        if (r >= 0) r = sd_bus_message_append_array(reply, 'y', "", 0);
        if (r >= 0) r = sd_bus_message_append_array(reply, 'y', secret.data(), secret.size());
        if (r >= 0) r = sd_bus_message_append(reply, "s", "text/plain");
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_message_close_container(reply);
      }
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }

  static int create_item(sd_bus_message* call, void* pointer, sd_bus_error*) {
    Item item;
    int r = sd_bus_message_enter_container(call, 'a', "{sv}");
    while (r >= 0 && (r = sd_bus_message_enter_container(call, 'e', "sv")) > 0) {
      const char* key = nullptr;
      r = sd_bus_message_read(call, "s", &key);
      if (r >= 0 && std::string(key) == "org.freedesktop.Secret.Item.Attributes") {
        r = sd_bus_message_enter_container(call, 'v', "a{ss}");
        if (r >= 0) r = read_attributes(call, item.attributes);
        if (r >= 0) r = sd_bus_message_exit_container(call);
      } else if (r >= 0) {
        r = sd_bus_message_skip(call, "v");
      }
      if (r >= 0) r = sd_bus_message_exit_container(call);
    }
    if (r >= 0) r = sd_bus_message_exit_container(call);
    const char* session = nullptr;
    const void* value = nullptr;
    std::size_t size = 0;
    if (r >= 0) r = sd_bus_message_enter_container(call, 'r', "oayays");
    if (r >= 0) r = sd_bus_message_read(call, "o", &session);
    if (r >= 0) r = sd_bus_message_skip(call, "ay");
    if (r >= 0) r = sd_bus_message_read_array(call, 'y', &value, &size);
    if (r < 0) return r;
    item.secret.assign(static_cast<const char*>(value), size);

    std::size_t index = 0;
    {
      std::lock_guard<std::mutex> lock(self(pointer).mutex_);
      auto& items = self(pointer).items_;
      items.push_back(std::move(item));
      index = items.size() - 1;
    }
    return sd_bus_reply_method_return(call, "oo", path_of(index).c_str(), "/");
  }

  std::mutex mutex_;
  std::vector<Item> items_;
};

class SecretServiceKey : public ::testing::Test {
 protected:
  void SetUp() override { env.set("DBUS_SESSION_BUS_ADDRESS", bus.address()); }
  std::unique_ptr<platform::Platform> platform_with_keyring() {
    platform::PlatformOptions options;
    options.key_dir = dir.path() / "keys";
    return platform::make_platform(options);
  }
  std::vector<std::uint8_t> plain{'t', 'o', 'k'};
  test::TempDir dir;
  test::ScopedEnv env;
  test::PrivateBus bus{dir.path()};
};

TEST_F(SecretServiceKey, KeyIsCreatedInTheServiceOnceAndUsedFromThere) {
  FakeSecretService service(bus.address());
  auto sealed = platform_with_keyring()->protect(plain);
  ASSERT_TRUE(sealed) << sealed.error().message;
  EXPECT_EQ(sealed.value()[1], 1) << "key from the Secret Service";
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "keys")) << "no key file beside it";

  const auto items = service.items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].attributes.at("purpose"), "session-key");
  EXPECT_EQ(items[0].secret.size(), 64u) << "32 bytes, hex";

  // Another start finds the same key: it opens the blob and creates no second one.
  auto reopened = platform_with_keyring()->unprotect(sealed.value());
  ASSERT_TRUE(reopened) << reopened.error().message;
  EXPECT_EQ(reopened.value(), plain);
  ASSERT_TRUE(platform_with_keyring()->protect(plain));
  EXPECT_EQ(service.items().size(), 1u);
}

TEST_F(SecretServiceKey, EachBlobOpensWithTheStoreItWasSealedWith) {
  // Sealed while no service answered: the key file.
  auto from_file = platform_with_keyring()->protect(plain);
  ASSERT_TRUE(from_file);
  EXPECT_EQ(from_file.value()[1], 2);

  std::vector<std::uint8_t> from_service;
  {
    FakeSecretService service(bus.address());
    auto sealed = platform_with_keyring()->protect(plain);
    ASSERT_TRUE(sealed);
    from_service = sealed.value();
    EXPECT_EQ(from_service[1], 1);
    EXPECT_EQ(platform_with_keyring()->unprotect(from_file.value()).value(), plain)
        << "the key file still opens what it sealed";
  }
  // The service is gone: its blob cannot be opened, and no other key is tried for it.
  EXPECT_FALSE(platform_with_keyring()->unprotect(from_service));
}

}  // namespace
}  // namespace tamsell
