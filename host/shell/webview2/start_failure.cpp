#include "start_failure.h"

namespace tamsell::shell::webview2 {

std::wstring start_failure_text(const std::optional<std::filesystem::path>& log_file) {
  std::wstring text = L"Не удалось запустить Tamsell.\n\n";
  if (log_file) {
    text += L"Причина записана в журнал:\n" + log_file->wstring() +
            L"\n\nЕсли ошибка повторяется, отправьте этот файл тому, кто помогает вам с Tamsell.";
  } else {
    text += L"Записать причину в журнал тоже не удалось. Попробуйте перезагрузить компьютер.";
  }
  return text;
}

void report_start_failure(StartFailureLog& log, std::string_view reason) {
  const auto file = log.record(reason);
  MessageBoxW(nullptr, start_failure_text(file).c_str(), L"Tamsell", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace tamsell::shell::webview2
