// Window sizes by the display's DPI: the video window keeps its share of the
// screen, the menu takes whole factors, and neither leaves the work area
// nor shrinks below what was asked for.
#include <gtest/gtest.h>

#include "n64_runtime/window_scale.h"

namespace {

platform::display_metrics display(int dpi, int work_width, int work_height) {
  platform::display_metrics metrics;
  metrics.dpi = dpi;
  metrics.work_width = work_width;
  metrics.work_height = work_height;
  return metrics;
}

TEST(WindowScale, VideoWindowGrowsWithTheDisplayAndStaysInItsWorkArea) {
  struct row {
    int width, height;
    platform::display_metrics display;
    int expected_width, expected_height;
  };
  const row rows[] = {
      {640, 480, display(96, 1920, 1040), 640, 480},    // 100 %: as asked
      {640, 480, display(96, 0, 0), 640, 480},          // Linux: nothing known
      {640, 480, display(192, 1920, 1040), 1280, 960},  // 200 %
      {640, 480, display(144, 1920, 1040), 960, 720},   // 150 %
      {640, 480, display(120, 1366, 728), 800, 600},    // 125 %
      {640, 480, display(168, 1920, 1040), 1120, 840},  // 175 %
      {641, 481, display(144, 0, 0), 962, 722},         // rounded to nearest, area unknown
      // Too big for the work area: the largest 4:3 size inside it.
      {640, 480, display(288, 1920, 1040), 1386, 1040},
      {640, 480, display(288, 1200, 1900), 1200, 900},
      // The size asked for is kept even where it does not fit.
      {640, 480, display(192, 600, 400), 640, 480},
      {2147483647, 480, display(192, 0, 0), 2147483647, 960},
  };
  for (const row &r : rows) {
    int width = 0;
    int height = 0;
    tessarin_n64_runtime_window_size_for_display(r.width, r.height, r.display, &width, &height);
    EXPECT_EQ(width, r.expected_width) << r.width << "x" << r.height << " at " << r.display.dpi;
    EXPECT_EQ(height, r.expected_height) << r.width << "x" << r.height << " at " << r.display.dpi;
  }
}

TEST(WindowScale, MenuTakesTheNearestWholeFactorThatFits) {
  struct row {
    platform::display_metrics display;
    int expected;
  };
  const row rows[] = {
      {display(96, 1920, 1040), 1},  {display(96, 0, 0), 1},       {display(120, 1920, 1040), 1},
      {display(144, 1920, 1040), 2}, {display(192, 1920, 1040), 2}, {display(192, 3840, 2080), 2},
      {display(288, 3840, 2080), 3}, {display(240, 3840, 2080), 3}, {display(192, 1280, 800), 1},
      {display(192, 400, 300), 1},   {display(72, 1920, 1040), 1},
  };
  for (const row &r : rows) {
    EXPECT_EQ(tessarin_n64_runtime_menu_window_factor(480, r.display), r.expected)
        << r.display.dpi << " DPI, " << r.display.work_width << "x" << r.display.work_height;
  }
}

}  // namespace
