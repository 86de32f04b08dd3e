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

}  // namespace tamsell::shell::webview2
