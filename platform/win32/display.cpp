#include "platform/display.h"

#include <windows.h>

namespace platform {
namespace {

// GetDpiForMonitor is in shcore.dll from Windows 8.1 on; MDT_EFFECTIVE_DPI
// is 0.
using get_dpi_for_monitor_fn = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);

get_dpi_for_monitor_fn get_dpi_for_monitor() {
  static const get_dpi_for_monitor_fn function = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore != nullptr
               ? reinterpret_cast<get_dpi_for_monitor_fn>(
                     reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")))
               : nullptr;
  }();
  return function;
}

// One DPI for every display before Windows 8.1.
int system_dpi() {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return 96;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi;
}

}  // namespace

display_metrics display_metrics_at(int x, int y) {
  display_metrics metrics;
  HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
  UINT dpi_x = 0;
  UINT dpi_y = 0;
  const get_dpi_for_monitor_fn function = get_dpi_for_monitor();
  if (monitor != nullptr && function != nullptr && function(monitor, 0, &dpi_x, &dpi_y) == S_OK && dpi_x > 0) {
    metrics.dpi = static_cast<int>(dpi_x);
  } else {
    metrics.dpi = system_dpi();
  }
  if (metrics.dpi <= 0) metrics.dpi = 96;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && GetMonitorInfoW(monitor, &info) != 0) {
    metrics.work_width = static_cast<int>(info.rcWork.right - info.rcWork.left);
    metrics.work_height = static_cast<int>(info.rcWork.bottom - info.rcWork.top);
  }
  return metrics;
}

}  // namespace platform
