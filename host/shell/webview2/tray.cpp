#include "tray.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/host.h"
#include "platform/win32/text_win.h"

namespace tamsell::shell::webview2 {
namespace {

constexpr int kIconSide = 32;
constexpr UINT kIconId = 1;

struct Entry {
  UINT command;
  const char* id;
  const wchar_t* text;
};
constexpr std::array<Entry, 2> kEntries{{{1, "show", L"Показать Tamsell"}, {2, "exit", L"Выйти"}}};

class ShellNotifyArea final : public NotifyArea {
 public:
  bool notify(DWORD action, NOTIFYICONDATAW& data) override {
    return Shell_NotifyIconW(action, &data) != FALSE;
  }
};

}  // namespace

NotifyArea& system_notify_area() {
  static ShellNotifyArea area;
  return area;
}

std::wstring fit_text(std::string_view utf8, std::size_t capacity) {
  std::wstring text = platform::win::widen(utf8);
  if (capacity == 0) return {};
  if (text.size() < capacity) return text;
  // Room for the ellipsis and the NUL; a surrogate pair is never split.
  std::size_t keep = capacity >= 2 ? capacity - 2 : 0;
  if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  text.resize(keep);
  if (capacity >= 2) text.push_back(L'\u2026');
  return text;
}

UINT taskbar_created_message() {
  // Registered once per session by name; every caller gets the same number.
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

HICON icon_from_rgba(const std::uint8_t* rgba, int side) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = side;
  header.bV5Height = -side;  // rows top to bottom, as drawn
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color =
      CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr || bits == nullptr) return nullptr;
  auto* bgra = static_cast<std::uint8_t*>(bits);
  for (int i = 0; i < side * side; ++i) {
    bgra[i * 4 + 0] = rgba[i * 4 + 2];
    bgra[i * 4 + 1] = rgba[i * 4 + 1];
    bgra[i * 4 + 2] = rgba[i * 4 + 0];
    bgra[i * 4 + 3] = rgba[i * 4 + 3];
  }
  // The mask is ignored for 32-bit colour with alpha but must exist.
  const std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>(side) * side / 8, 0);
  HBITMAP mask = CreateBitmap(side, side, 1, 1, mask_bits.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(color);
  if (mask != nullptr) DeleteObject(mask);
  return icon;
}

Tray::Tray(HWND owner, UINT message, std::function<void(std::string_view)> on_menu, NotifyArea& area)
    : owner_(owner), message_(message), on_menu_(std::move(on_menu)), area_(area) {}

Tray::~Tray() {
  if (added_) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner_;
    data.uID = kIconId;
    area_.notify(NIM_DELETE, data);
  }
  if (icon_ != nullptr) DestroyIcon(icon_);
}

std::optional<std::string> Tray::add() {
  const std::vector<std::uint8_t> pixels = draw_tray_image();
  if (pixels.size() != static_cast<std::size_t>(kIconSide) * kIconSide * 4) {
    return "the tray image has " + std::to_string(pixels.size()) + " bytes, not 4096";
  }
  icon_ = icon_from_rgba(pixels.data(), kIconSide);
  if (icon_ == nullptr) return "cannot create the tray icon image";
  NOTIFYICONDATAW data = icon_data();
  if (!area_.notify(NIM_ADD, data)) return "cannot add the tray icon";
  added_ = true;
  return std::nullopt;
}

std::optional<std::string> Tray::on_taskbar_created() {
  // Before add() there is nothing to restore: add() itself will meet the new taskbar.
  if (icon_ == nullptr) return std::nullopt;
  NOTIFYICONDATAW data = icon_data();
  // The old taskbar's icon died with it, so this is an add, not a modify.
  if (!area_.notify(NIM_ADD, data)) return "cannot add the tray icon to the new taskbar";
  added_ = true;
  return std::nullopt;
}

NOTIFYICONDATAW Tray::icon_data() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = owner_;
  data.uID = kIconId;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  data.uCallbackMessage = message_;
  data.hIcon = icon_;
  const wchar_t tip[] = L"Tamsell — звонки с друзьями";
  std::memcpy(data.szTip, tip, sizeof tip);
  return data;
}

bool Tray::show_balloon(std::string_view title, std::string_view body) {
  if (!added_) return false;
  NOTIFYICONDATAW data = icon_data();
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  // An empty text would take a shown balloon away instead: a title alone goes as the text.
  const std::wstring info = fit_text(body.empty() ? title : body, std::size(data.szInfo));
  const std::wstring info_title =
      body.empty() ? std::wstring() : fit_text(title, std::size(data.szInfoTitle));
  std::memcpy(data.szInfo, info.c_str(), (info.size() + 1) * sizeof(wchar_t));
  std::memcpy(data.szInfoTitle, info_title.c_str(), (info_title.size() + 1) * sizeof(wchar_t));
  return area_.notify(NIM_MODIFY, data);
}

void Tray::on_notification(LPARAM lparam) {
  // Without NOTIFYICON_VERSION_4 the low word is the mouse message itself, or the balloon's.
  switch (LOWORD(lparam)) {
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      open_menu();
      break;
    case NIN_BALLOONUSERCLICK:
      if (on_balloon_clicked_) on_balloon_clicked_();
      break;
    default:
      break;
  }
}

void Tray::open_menu() {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  for (const auto& entry : kEntries) AppendMenuW(menu, MF_STRING, entry.command, entry.text);
  POINT at{};
  GetCursorPos(&at);
  // The menu closes when the user clicks elsewhere only if its owner is the foreground window.
  SetForegroundWindow(owner_);
  const UINT picked = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, owner_, nullptr));
  PostMessageW(owner_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  for (const auto& entry : kEntries) {
    if (entry.command == picked) on_menu_(entry.id);
  }
}

}  // namespace tamsell::shell::webview2
