#pragma once
// The one error type of the service. Its message is the Russian text shown to the user
// unchanged by the client; the status picks the HTTP answer. Internal faults use status 500
// and a message meant for the log only (the user gets a fixed text).
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tamsell::server {

class Error : public std::runtime_error {
 public:
  Error(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  // A limit that lifts by itself: answered with Retry-After.
  Error(int status, const std::string& message, std::int64_t retry_after)
      : std::runtime_error(message), status_(status), retry_after_(retry_after) {}
  int status() const { return status_; }
  std::int64_t retry_after() const { return retry_after_; }

 private:
  int status_;
  std::int64_t retry_after_ = 0;
};

// Texts used from more than one place.
namespace text {
inline constexpr const char* bad_request = "Неверный запрос.";
inline constexpr const char* signed_out = "Срок входа закончился. Войдите снова.";
inline constexpr const char* not_json = "Запрос должен быть в формате JSON.";
inline constexpr const char* internal = "Внутренняя ошибка сервера. Попробуйте позже.";
inline constexpr const char* room_not_found = "Комната не найдена.";
inline constexpr const char* no_room_access = "У вас нет доступа к этой комнате.";
inline constexpr const char* room_owner_only = "Это может сделать только владелец комнаты.";
inline constexpr const char* too_many_attempts =
    "Слишком много попыток. Подождите несколько минут и попробуйте снова.";
inline constexpr const char* too_many_refreshes =
    "Слишком частое обновление входа. Подождите несколько минут.";
}  // namespace text

inline Error internal_error(const std::string& log_text) { return Error(500, log_text); }

}  // namespace tamsell::server
