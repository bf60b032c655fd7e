// The menu's screens drawn by the real drawing code onto a software canvas,
// written out as BMP, decoded (by Python on Linux, by the tests' own BMP
// decoder on Windows) and compared with references painted from the layout
// tables; and that decoder checked on hand-made files and against Python.
#include <gtest/gtest.h>

#include <SDL.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gb_menu/menu_config.h"
#include "gb_menu/menu_draw.h"
#include "gb_menu/menu_state.h"
#include "gb_menu/screenshot_viewer.h"
#include "tests/gb_menu/gb_menu_support.h"

namespace {

using namespace gbmenu_test;

// Runs `draw` on a 480 x 480 software renderer and decodes the result.
image capture(const std::function<void(SDL_Renderer *)> &draw) {
  // An empty image comes back if SDL cannot make the surface or the renderer. The comparisons then
  // fail instead of the test crashing.
  image out;
  SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, canvas, canvas, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return out;
  SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
  if (renderer == nullptr) {
    SDL_FreeSurface(surface);
    return out;
  }
  // Leftovers a screen must paint over.
  SDL_SetRenderDrawColor(renderer, 255, 0, 255, 255);
  // Magenta is not part of the screens' palette as the references use it, so any pixel a screen
  // leaves unpainted shows as a mismatch.
  SDL_RenderClear(renderer);
  draw(renderer);
  scratch_dir scratch;
  const std::string path = scratch.path("frame.bmp");
  const bool saved = SDL_SaveBMP(surface, path.c_str()) == 0;
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  std::string error;
  // A save or decode failure is recorded, and an empty image is returned so later checks fail too.
  if (!saved || !decode_image(path, &out, &error)) {
    ADD_FAILURE() << "frame not decoded: " << error;
    out = image{};
  }
  return out;
}

std::unique_ptr<tessarin_gb_runtime_menu_state> state_for_screen() {
  // The default state with "a.gb" as the slot 1 ROM, so row 1 shows a name instead of an empty
  // value.
  auto state = std::make_unique<tessarin_gb_runtime_menu_state>();
  tessarin_gb_runtime_menu_state_init(state.get(), "10.1.2.3");
  tessarin_gb_runtime_menu_refresh_key_descriptions(state.get());
  std::strcpy(state->slot1, "a.gb");
  return state;
}

// Draws the main menu for `state` and captures it.
image main_frame(const tessarin_gb_runtime_menu_state &state) {
  return capture([&](SDL_Renderer *renderer) { tessarin_gb_runtime_menu_draw(renderer, &state); });
}

TEST(GbMenuDraw, MainMenuRowsAndBars) {
  auto state = state_for_screen();
  main_view view = default_view("10.1.2.3");
  view.values[1] = "a.gb";
  // Rows 0, 1, 2 and 10 cover the first row, its neighbours and the last row.
  for (int row : {0, 1, 2, 10}) {
    state->row = row;
    view.row = row;
    const image frame = main_frame(*state);
    ASSERT_EQ(frame.format, "BMP");
    EXPECT_EQ(compare(frame, 0, 0, paint(main_screen(view))), "") << "row " << row;
    // Row 0's bar sits apart from the others. Row 1 starts at 78 + 28 = 106 and row 10 at 358,
    // while row 0 is at 64. Each bar is 28 pixels tall, spanning x 14 to 465.
    const int top = row == 0 ? 64 : 78 + 28 * row;
    // The bar's own corners, and the background just outside them.
    EXPECT_EQ(frame.at(14, top), bar_colour) << row;
    EXPECT_EQ(frame.at(465, top + 27), bar_colour) << row;
    EXPECT_EQ(frame.at(13, top), background) << row;
    EXPECT_EQ(frame.at(466, top), background) << row;
    EXPECT_EQ(frame.at(14, top - 1), background) << row;
    EXPECT_EQ(frame.at(14, top + 28), background) << row;
  }
}

// Every row's value starts clear of its label, whatever row is chosen:
// DISPLAY SCALE's label is the one long enough to reach the value column.
TEST(GbMenuDraw, ValuesStayClearOfTheirLabels) {
  auto state = state_for_screen();
  // Scales 0 and 6 give the shortest and longest scale values, and choosing row 0 or row 10 draws
  // every row both highlighted and plain.
  for (std::uint32_t scale : {0u, 6u}) {
    for (int selected : {0, 10}) {
      state->scale = scale;
      state->row = selected;
      const image frame = main_frame(*state);
      for (int row = 0; row < 11; ++row) {
        SCOPED_TRACE("scale " + std::to_string(scale) + ", row " + std::to_string(selected) + " chosen, row " +
                     std::to_string(row));
        // The text line sits 8 pixels below its bar top: 72 for row 0 and 86 + 28 * row otherwise.
        const int y = row == 0 ? 72 : 86 + 28 * row;
        // A scale-2 cell is 12 pixels wide, its last two columns blank.
        const int label_end = 44 + 12 * static_cast<int>(std::strlen(tessarin_gb_runtime_menu_row_label(row))) - 2;
        // Nothing in the value colour may appear over the label. Value pixels must appear
        // somewhere to its right.
        EXPECT_EQ(test_image::count_colour(frame, unpack(value_colour), 0, y, label_end + 2, y + 14), 0);
        EXPECT_GT(test_image::count_colour(frame, unpack(value_colour), label_end + 2, y, canvas, y + 14), 0);
      }
    }
  }
}

TEST(GbMenuDraw, ValuesOfAnotherModeCutNamesAndStatus) {
  auto state = state_for_screen();
  // A 33-character ROM name, longer than the value column holds.
  std::strcpy(state->slot1, "abcdefghijklmnopqrstuvwxyz1234.gb");
  std::strcpy(state->slot2, "second.gbc");
  state->mode = 3;
  state->speed = 3;
  state->rtc_offset_minutes = -90;
  state->discover = false;
  state->client_cart = false;
  state->scale = 5;
  std::strcpy(state->port, "30000");
  std::strcpy(state->status, "DISPLAY SCALE SAVE FAILED");
  state->row = 5;
  main_view view;
  view.row = 5;
  // What each of the 11 rows reads in mode 3 with these settings. Both the long name and the
  // status go through the layout's own fitting.
  const char *values[11] = {"PRESS A", "abcdefghijklmnopqrstuvwxyz1234.gb", "second.gbc", "CLIENT", "SELF ONLY",
                            "MANUAL", "10.1.2.3", "30000", "RECEIVE ONLY", "SELF ONLY", "5"};
  for (int row = 0; row < 11; ++row) view.values[row] = values[row];
  view.status = "DISPLAY SCALE SAVE FAILED";
  const image frame = main_frame(*state);
  EXPECT_EQ(compare(frame, 0, 0, paint(main_screen(view))), "");
  // The same frame with the cut written out by hand: the name is cut, the
  // status is whole.
  main_view cut = view;
  // Cut by hand to 22 characters plus '>'. Turning fitting off below means the reference paints
  // exactly this text.
  cut.values[1] = "abcdefghijklmnopqrstuv>";
  screen_layout unfitted = main_screen(cut);
  for (layout_item &item : unfitted.items) {
    // Both texts use fit = 0: the name because it was cut by hand, and the status because it must
    // already fit whole.
    if (item.is_text && (item.text.text == cut.values[1] || item.text.text == cut.status)) item.text.fit = 0;
  }
  EXPECT_EQ(compare(frame, 0, 0, paint(unfitted)), "");
  // Every save failure fits the status line whole.
  for (const char *failure : {"DISPLAY SCALE SAVE FAILED", "KEY CONFIG SAVE FAILED", "KEY CONFIG RESET SAVE FAILED"}) {
    std::strcpy(state->status, failure);
    main_view whole = view;
    whole.status = failure;
    screen_layout unfit = main_screen(whole);
    for (layout_item &item : unfit.items) {
      if (item.is_text && item.text.text == failure) item.text.fit = 0;
    }
    EXPECT_EQ(compare(main_frame(*state), 0, 0, paint(unfit)), "") << failure;
  }
  std::strcpy(state->status, "DISPLAY SCALE SAVE FAILED");

  // Only rows 3, 4 and 9 depend on the mode. Speed 3 reads "x3", and -90 minutes reads "-01:30".
  state->mode = 0;
  view.values[3] = "SELF";
  view.values[4] = "x3";
  view.values[9] = "-01:30";
  EXPECT_EQ(compare(main_frame(*state), 0, 0, paint(main_screen(view))), "");
}

TEST(GbMenuDraw, EditingQuitBoxAndCaptureBox) {
  auto state = state_for_screen();
  main_view view = default_view("10.1.2.3");
  view.values[1] = "a.gb";
  // Editing row 6 (the address). The expected view keeps its default status instead of "SOMETHING
  // ELSE", so that status must not be drawn while editing.
  state->row = view.row = 6;
  state->editing = view.editing = true;
  std::strcpy(state->status, "SOMETHING ELSE");
  EXPECT_EQ(compare(main_frame(*state), 0, 0, paint(main_screen(view))), "");

  state->editing = view.editing = false;
  view.status = "SOMETHING ELSE";
  state->row = view.row = 10;
  // quit 1 draws the box with YES not chosen, and 2 with YES chosen.
  for (int quit : {1, 2}) {
    state->quit_confirm = true;
    state->quit_yes = quit == 2;
    view.quit = quit;
    const image frame = main_frame(*state);
    EXPECT_EQ(compare(frame, 0, 0, paint(main_screen(view))), "") << "quit " << quit;
    // The box spans x 42 to 437 and y 154 to 323. The checks hit its corners and the background
    // just outside.
    EXPECT_EQ(frame.at(42, 154), box_colour);
    EXPECT_EQ(frame.at(437, 323), box_colour);
    EXPECT_EQ(frame.at(41, 154), background);
    EXPECT_EQ(frame.at(42, 324), background);
  }
  state->quit_confirm = false;
  view.quit = 0;
  state->capture_target = 3;
  state->capture_step = 2;
  // Capture target 3, step 2 is the utility capture for the escape key, whose prompt is "PRESS
  // QUIT".
  screen_layout with_box = main_screen(view);
  // The capture box goes under the footer but over the rows.
  screen_layout ordered;
  // Texts at y 432 or lower on the screen belong to the footer. They are held back so the box can
  // be painted between the rows and the footer.
  for (const layout_item &item : with_box.items) {
    if (item.is_text && item.text.y >= 432) continue;
    ordered.items.push_back(item);
  }
  capture_box(&ordered, "PRESS QUIT", utility_capture_hint);
  for (const layout_item &item : with_box.items) {
    if (item.is_text && item.text.y >= 432) ordered.items.push_back(item);
  }
  EXPECT_EQ(compare(main_frame(*state), 0, 0, paint(ordered)), "");
}

TEST(GbMenuDraw, CapturePrompts) {
  auto state = state_for_screen();
  const char *slot[] = {"PRESS A", "PRESS B", "PRESS SELECT", "PRESS START",
                        "PRESS RIGHT", "PRESS LEFT", "PRESS UP", "PRESS DOWN"};
  // Six utility steps, the last two both prompting RESET.
  const char *utility[] = {"PRESS FAST", "PRESS SHOT", "PRESS QUIT", "PRESS TURBO", "PRESS RESET", "PRESS RESET"};
  char prompt[64];
  for (int target : {1, 2}) {
    state->capture_target = target;
    for (int step = 0; step < 8; ++step) {
      state->capture_step = step;
      key_config_capture_prompt(state.get(), prompt, sizeof prompt);
      EXPECT_STREQ(prompt, slot[step]);
    }
    // A step past the eight names gives the prefix with an empty name.
    state->capture_step = 8;
    key_config_capture_prompt(state.get(), prompt, sizeof prompt);
    EXPECT_STREQ(prompt, "PRESS ");
  }
  state->capture_target = 3;
  for (int step = 0; step < 6; ++step) {
    state->capture_step = step;
    key_config_capture_prompt(state.get(), prompt, sizeof prompt);
    EXPECT_STREQ(prompt, utility[step]);
  }
}

TEST(GbMenuDraw, SlotKeySummary) {
  const struct {
    const char *text;
    const char *line1;
    const char *line2;
  } cases[] = {
      {"Right,Left,Up,Down,Z,X,Right Shift,Return", "RIGHT=[Right],LEFT=[Left],UP=[Up],DOWN=[Down]",
       "A=[Z],B=[X],SELECT=[Right Shift],START=[Return]"},
      {"D,A,W,S,G,H", "RIGHT=[D],LEFT=[A],UP=[W],DOWN=[S]", "A=[G],B=[H],SELECT=[UNKNOWN],START=[UNKNOWN]"},
      {",,D,, A,  W,S", "RIGHT=[D],LEFT=[A],UP=[W],DOWN=[S]", "A=[UNKNOWN],B=[UNKNOWN],SELECT=[UNKNOWN],START=[UNKNOWN]"},
      {"", "RIGHT=[UNKNOWN],LEFT=[UNKNOWN],UP=[UNKNOWN],DOWN=[UNKNOWN]",
       "A=[UNKNOWN],B=[UNKNOWN],SELECT=[UNKNOWN],START=[UNKNOWN]"},
      {"1,2,3,4,5,6,7,8,9", "RIGHT=[1],LEFT=[2],UP=[3],DOWN=[4]", "A=[5],B=[6],SELECT=[7],START=[8]"},
  };
  for (const auto &c : cases) {
    char line1[192], line2[192];
    format_slot_key_summary(c.text, line1, line2);
    EXPECT_STREQ(line1, c.line1) << c.text;
    EXPECT_STREQ(line2, c.line2) << c.text;
  }
  // Three 100-character names overflow the 192-byte lines.
  const std::string long_name(100, 'n');
  const std::string many = long_name + "," + long_name + "," + long_name;
  char line1[192], line2[192];
  format_slot_key_summary(many.c_str(), line1, line2);
  EXPECT_LT(std::strlen(line1), 192u);
  // Each name is cut to 63 characters inside its brackets, and the line still ends before the
  // buffer does.
  EXPECT_EQ(std::string(line1).rfind("RIGHT=[" + std::string(63, 'n') + "]", 0), 0u);
}

TEST(GbMenuDraw, KeyConfigScreen) {
  auto state = state_for_screen();
  std::strcpy(state->status, "KEY CONFIG");
  // Entries 0, 2 and 4 check the bar of the first entry and of two lower ones.
  for (int selected : {0, 2, 4}) {
    const image frame = capture([&](SDL_Renderer *renderer) {
      tessarin_gb_runtime_menu_draw_key_config_menu(renderer, state.get(), selected);
    });
    EXPECT_EQ(compare(frame, 0, 0, paint(key_config_screen(selected, key_config_lines(*state), "KEY CONFIG"))), "")
        << "entry " << selected;
    // Entries are 68 pixels apart. Entry 2's bar starts at 116 + 136 - 48 = 204 and is 62 pixels
    // tall.
    const int top = 116 + 68 * selected - 48;
    EXPECT_EQ(frame.at(14, top), bar_colour);
    EXPECT_EQ(frame.at(465, top + 61), bar_colour);
    EXPECT_EQ(frame.at(14, top - 1), background);
    EXPECT_EQ(frame.at(14, top + 62), background);
  }

  // A six-name slot 2 text and an empty fast key text must both show as UNKNOWN, not as garbled
  // lines.
  std::strcpy(state->slot2_keys_text, "D,A,W,S,G,H");
  state->fast_key_text[0] = '\0';
  std::strcpy(state->status, "KEY CONFIG RESET SAVE FAILED");
  state->capture_target = 1;
  // Slot 1 capture at step 4 adds the "PRESS RIGHT" prompt to the reference.
  state->capture_step = 4;
  const image frame = capture(
      [&](SDL_Renderer *renderer) { tessarin_gb_runtime_menu_draw_key_config_menu(renderer, state.get(), 1); });
  auto lines = key_config_lines(*state);
  EXPECT_EQ(lines[1][1], "A=[G],B=[H],SELECT=[UNKNOWN],START=[UNKNOWN]");
  EXPECT_EQ(lines[2][0].rfind("FAST = [UNKNOWN]", 0), 0u);
  EXPECT_EQ(compare(frame, 0, 0, paint(key_config_screen(1, lines, "KEY CONFIG RESET SAVE FAILED", "PRESS RIGHT"))),
            "");
}

TEST(GbMenuDraw, ScreenshotViewerFrames) {
  workspace space;
  cwd_guard in(space.dir().root());
  // Three sizes: one that fits twice over, one that fits once, and one that must shrink. The
  // ".BMP" name shows the listing matches the extension in either case.
  ASSERT_TRUE(write_bmp(space.path("screenshot/a.bmp"), 160, 144, {200, 30, 40}));
  ASSERT_TRUE(write_bmp(space.path("screenshot/b.BMP"), 240, 160, {30, 200, 40}));
  ASSERT_TRUE(write_bmp(space.path("screenshot/c.bmp"), 500, 300, {30, 40, 200}));
  auto viewer = std::make_unique<tessarin_gb_runtime_screenshot_viewer>();
  tessarin_gb_runtime_screenshot_viewer_open(viewer.get(), nullptr, SDLK_ESCAPE);
  ASSERT_EQ(viewer->list.count, 3u);
  const std::string start = "SCREENSHOT/ STORES SELF MODE CAPTURES";
  const struct {
    unsigned index;
    const char *name;
    int w, h;
    rgb colour;
  } shown[] = {{0, "a.bmp", 160, 144, {200, 30, 40}}, {1, "b.BMP", 240, 160, {30, 200, 40}},
               {2, "c.bmp", 500, 300, {30, 40, 200}}};
  for (const auto &s : shown) {
    viewer->index = s.index;
    const image frame =
        capture([&](SDL_Renderer *renderer) { tessarin_gb_runtime_screenshot_viewer_draw(renderer, viewer.get()); });
    // Each picture is compared with a reference painted at the placement the viewer computes. The
    // fixed numbers below pin that placement down.
    EXPECT_EQ(compare(frame, 0, 0, paint(viewer_screen(s.index, 3, s.name, s.w, s.h, s.colour, start, 0))), "")
        << s.name;
  }
  // Placements worked out by hand.
  viewer->index = 0;
  image frame =
      capture([&](SDL_Renderer *renderer) { tessarin_gb_runtime_screenshot_viewer_draw(renderer, viewer.get()); });
  // 160 x 144 is drawn doubled as 320 x 288, centred in the 416 x 294 area at (32, 88): x = 32 +
  // (416 - 320) / 2 = 80, y = 88 + (294 - 288) / 2 = 91, last pixel (399, 378).
  EXPECT_EQ(frame.at(80, 91), (rgb{200, 30, 40}));
  EXPECT_EQ(frame.at(399, 378), (rgb{200, 30, 40}));
  EXPECT_EQ(frame.at(79, 91), background);
  EXPECT_EQ(frame.at(400, 378), background);
  // 240 x 160 cannot double into 416 x 294, so it stays at its size: x = 32 + 176 / 2 = 120, y =
  // 88 + 134 / 2 = 155.
  const SDL_Rect b = tessarin_gb_runtime_screenshot_viewer_placement(240, 160);
  EXPECT_EQ(b.x, 120);
  EXPECT_EQ(b.y, 155);
  EXPECT_EQ(b.w, 240);
  EXPECT_EQ(b.h, 160);
  // Larger than the area: shrunk into it, keeping the aspect.
  const struct {
    int w, h;
    SDL_Rect placed;
  } fitted[] = {
      {500, 300, {32, 110, 416, 249}},  {1000, 700, {32, 89, 416, 291}}, {300, 600, {166, 88, 147, 294}},
      {832, 588, {32, 88, 416, 294}},   {417, 1, {32, 234, 416, 1}},     {1, 295, {239, 88, 1, 294}},
  };
  for (const auto &f : fitted) {
    const SDL_Rect placed = tessarin_gb_runtime_screenshot_viewer_placement(f.w, f.h);
    EXPECT_EQ((std::vector<int>{placed.x, placed.y, placed.w, placed.h}),
              (std::vector<int>{f.placed.x, f.placed.y, f.placed.w, f.placed.h}))
        << f.w << " x " << f.h;
  }

  // An oversized picture leaves the title, counter, name, message and
  // footer alone.
  ASSERT_TRUE(write_bmp(space.path("screenshot/d.bmp"), 1000, 700, {220, 220, 220}));
  tessarin_gb_runtime_screenshot_viewer_open(viewer.get(), nullptr, SDLK_ESCAPE);
  std::strcpy(viewer->message, "DELETED");
  // With four files, the expected view is the fourth, d.bmp, carrying the message set just above.
  frame = capture([&](SDL_Renderer *renderer) { tessarin_gb_runtime_screenshot_viewer_draw(renderer, viewer.get()); });
  EXPECT_EQ(compare(frame, 0, 0, paint(viewer_screen(3, 4, "d.bmp", 1000, 700, {220, 220, 220}, "DELETED", 0))), "");
  // 1000 x 700 shrinks to 416 x 291 at (32, 89), so the picture's corners are (32, 89) and (447,
  // 379).
  EXPECT_EQ(frame.at(32, 89), (rgb{220, 220, 220}));
  EXPECT_EQ(frame.at(447, 379), (rgb{220, 220, 220}));
  EXPECT_EQ(frame.at(31, 89), background);
  EXPECT_EQ(frame.at(32, 380), background);
  // Removing d.bmp and reopening brings the list back to three, for the delete box checks.
  std::remove(space.path("screenshot/d.bmp").c_str());
  tessarin_gb_runtime_screenshot_viewer_open(viewer.get(), nullptr, SDLK_ESCAPE);
  viewer->index = 1;

  // The delete box on each choice.
  viewer->index = 1;
  std::strcpy(viewer->message, "CONFIRM DELETE");
  viewer->box_open = true;
  // Box 1 shows the choice on NO, and box 2 on YES.
  for (int box : {1, 2}) {
    viewer->yes = box == 2;
    frame =
        capture([&](SDL_Renderer *renderer) { tessarin_gb_runtime_screenshot_viewer_draw(renderer, viewer.get()); });
    EXPECT_EQ(compare(frame, 0, 0,
                      paint(viewer_screen(1, 3, "b.BMP", 240, 160, {30, 200, 40}, "CONFIRM DELETE", box))),
              "")
        << "box " << box;
    // The box has a one-pixel highlight edge at (48, 160), with the box's own colour just inside
    // it.
    EXPECT_EQ(frame.at(48, 160), unpack(highlight_colour));
    EXPECT_EQ(frame.at(49, 161), box_colour);
  }
}

TEST(GbMenuDraw, ScreenshotViewerLoadFailureAndEmptyFolder) {
  workspace space;
  cwd_guard in(space.dir().root());
  // A file named .bmp whose bytes are not a BMP.
  space.add_file("screenshot/x.bmp", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  auto viewer = std::make_unique<tessarin_gb_runtime_screenshot_viewer>();
  tessarin_gb_runtime_screenshot_viewer_open(viewer.get(), nullptr, SDLK_ESCAPE);
  image frame =
      capture([&](SDL_Renderer *renderer) { tessarin_gb_runtime_screenshot_viewer_draw(renderer, viewer.get()); });
  // A failed load still lists the file by name, with a 0 x 0 picture and the start message.
  EXPECT_EQ(compare(frame, 0, 0,
                    paint(viewer_screen(0, 1, "x.bmp", 0, 0, {}, "SCREENSHOT/ STORES SELF MODE CAPTURES", 0))),
            "");

  std::remove(space.path("screenshot/x.bmp").c_str());
  tessarin_gb_runtime_screenshot_viewer_open(viewer.get(), nullptr, SDLK_ESCAPE);
  frame = capture([&](SDL_Renderer *renderer) { tessarin_gb_runtime_screenshot_viewer_draw(renderer, viewer.get()); });
  // An empty folder shows a zero count, no name and no message.
  EXPECT_EQ(compare(frame, 0, 0, paint(viewer_screen(0, 0, "", 0, 0, {}, "", 0))), "");
}

// ---- the BMP decoder the Windows runs read frames with ---------------------

void put(std::string *bytes, std::uint32_t value, int size) {
  // Writes `value` little-endian, `size` bytes from the low byte up, as BMP header fields are
  // stored.
  for (int i = 0; i < size; ++i) bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// One BMP variant to write: bit depth, row order, header size and optional channel masks.
struct bmp_shape {
  const char *name;
  int depth;                 // 24 or 32
  bool top_down;
  std::uint32_t info_size;   // 40 or 108 (the V4 header SDL writes)
  std::uint32_t masks[4];    // all 0 for BI_RGB, else R, G, B, A
};

// Rows given top first; written with the shape's order, pixel layout and
// row padding.
std::string make_bmp(const bmp_shape &shape, int width, const std::vector<std::vector<rgb>> &rows) {
  // A non-zero red mask selects bitfield pixels and compression 3.
  const bool fields = shape.masks[0] != 0;
  const int height = static_cast<int>(rows.size());
  // Rows are padded to a multiple of 4 bytes. Three 24-bit pixels use 9 bytes, and (72 + 31) / 32
  // * 4 = 12, so 3 padding bytes follow.
  const std::size_t stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(shape.depth) + 31) / 32 * 4;
  // Only a 40-byte header needs the three masks written after it. The 108-byte header holds them
  // itself.
  const std::uint32_t extra = fields && shape.info_size == 40 ? 12 : 0;
  // Pixels start at 14 + 40 = 54 for plain files, 66 for masks after a 40-byte header, and 122 for
  // the 108-byte header.
  const std::uint32_t offset = 14 + shape.info_size + extra;
  std::string bytes = "BM";
  put(&bytes, offset + static_cast<std::uint32_t>(stride * rows.size()), 4);
  put(&bytes, 0, 4);
  put(&bytes, offset, 4);
  put(&bytes, shape.info_size, 4);
  put(&bytes, static_cast<std::uint32_t>(width), 4);
  // A negative height marks a top-down file.
  put(&bytes, static_cast<std::uint32_t>(shape.top_down ? -height : height), 4);
  put(&bytes, 1, 2);
  put(&bytes, static_cast<std::uint32_t>(shape.depth), 2);
  // Compression 3 for bitfields, 0 for plain pixels.
  put(&bytes, fields ? 3 : 0, 4);
  put(&bytes, static_cast<std::uint32_t>(stride * rows.size()), 4);
  // Resolution fields only; any positive value works here.
  put(&bytes, 2835, 4);
  put(&bytes, 2835, 4);
  put(&bytes, 0, 4);
  put(&bytes, 0, 4);
  if (fields) {
    // Three masks after a 40-byte header; four (with alpha) inside a 108-byte one.
    for (int i = 0; i < (shape.info_size == 40 ? 3 : 4); ++i) put(&bytes, shape.masks[i], 4);
  }
  bytes.resize(offset, '\0');  // the rest of a V4 header: colour space, zeroed
  for (int r = 0; r < height; ++r) {
    // Bottom-up files store the last row first, so the rows given top first are walked backwards.
    const auto &row = rows[static_cast<std::size_t>(shape.top_down ? r : height - 1 - r)];
    std::size_t written = 0;
    for (const rgb &p : row) {
      if (fields) {
        auto place = [](std::uint32_t mask, std::uint8_t value) {
          // Each channel value is shifted to its mask's lowest set bit. The alpha mask is ORed in
          // whole, making alpha fully set.
          return static_cast<std::uint32_t>(value) << std::countr_zero(mask);
        };
        put(&bytes,
            place(shape.masks[0], p.r) | place(shape.masks[1], p.g) | place(shape.masks[2], p.b) | shape.masks[3], 4);
      } else {
        bytes.push_back(static_cast<char>(p.b));
        bytes.push_back(static_cast<char>(p.g));
        bytes.push_back(static_cast<char>(p.r));
        if (shape.depth == 32) bytes.push_back('\x5a');  // unused byte, not alpha
      }
      written += static_cast<std::size_t>(shape.depth / 8);
    }
    for (; written < stride; ++written) bytes.push_back('\x77');  // padding the decoder must skip
  }
  return bytes;
}

// All rows joined in order, row-major, for comparison with a decoded image.
std::vector<rgb> flat(const std::vector<std::vector<rgb>> &rows) {
  std::vector<rgb> all;
  for (const auto &row : rows) all.insert(all.end(), row.begin(), row.end());
  return all;
}

// Reads a decoded image back in row-major order, top row first.
std::vector<rgb> pixels_of(const image &picture) {
  std::vector<rgb> all;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) all.push_back(picture.at(x, y));
  }
  return all;
}

TEST(BmpDecoder, HandMadeFilesOfEveryShape) {
  // Three rows of three, every pixel different, so a flipped, mirrored,
  // shifted or channel-swapped read shows.
  const std::vector<std::vector<rgb>> rows = {{{1, 2, 3}, {40, 50, 60}, {255, 0, 128}},
                                              {{7, 8, 9}, {100, 110, 120}, {0, 255, 64}},
                                              {{13, 14, 15}, {200, 210, 220}, {128, 64, 255}}};
  const bmp_shape shapes[] = {
      {"24-bit bottom-up", 24, false, 40, {}},
      {"24-bit top-down", 24, true, 40, {}},
      {"32-bit bottom-up", 32, false, 40, {}},
      {"32-bit top-down", 32, true, 40, {}},
      {"32-bit bitfields after the header", 32, false, 40, {0x00ff0000, 0x0000ff00, 0x000000ff, 0}},
      {"32-bit V4 bitfields with alpha, as SDL saves", 32, false, 108,
       {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}},
      {"32-bit V4 bitfields in RGBA order, top-down", 32, true, 108,
       {0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000}},
  };
  scratch_dir scratch;
  for (const bmp_shape &shape : shapes) {
    SCOPED_TRACE(shape.name);
    const std::string bytes = make_bmp(shape, 3, rows);
    image own;
    std::string error;
    // The tests' own decoder must give back exactly the pixels written, in the right order and
    // channels.
    ASSERT_TRUE(decode_bmp(bytes, &own, &error)) << error;
    EXPECT_EQ(own.format, "BMP");
    ASSERT_EQ(own.width, 3);
    ASSERT_EQ(own.height, 3);
    EXPECT_TRUE(pixels_of(own) == flat(rows));
    // The platform's reader (Python on Linux) sees the same file alike.
    const std::string path = scratch.path("shape.bmp");
    scratch.write("shape.bmp", bytes);
    image platform;
    // The same bytes through the platform's reader, so both readers are checked against one file.
    ASSERT_TRUE(decode_image(path, &platform, &error)) << error;
    EXPECT_EQ(platform.format, "BMP");
    EXPECT_TRUE(pixels_of(platform) == flat(rows));
  }
}

TEST(BmpDecoder, AgreesWithThePlatformReaderOnSdlFiles) {
  scratch_dir scratch;
  std::string error;
  // SDL's 24-bit file of an odd width pads every row.
  ASSERT_TRUE(write_bmp(scratch.path("odd.bmp"), 157, 9, {200, 30, 40}));
  image own, platform;
  ASSERT_TRUE(decode_bmp(read_text_file(scratch.path("odd.bmp")), &own, &error)) << error;
  ASSERT_TRUE(decode_image(scratch.path("odd.bmp"), &platform, &error)) << error;
  EXPECT_EQ(own.width, 157);
  EXPECT_EQ(own.height, 9);
  EXPECT_EQ(compare(own, 0, 0, platform), "");
  // The bottom-right pixel shows that neither padding nor row order shifted the last row.
  EXPECT_EQ(own.at(156, 8), (rgb{200, 30, 40}));

  // A whole menu frame as the draw tests save it (32-bit with masks).
  auto state = state_for_screen();
  state->row = 3;
  SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, canvas, canvas, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(surface, nullptr);
  SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr);
  tessarin_gb_runtime_menu_draw(renderer, state.get());
  const std::string path = scratch.path("frame.bmp");
  const bool saved = SDL_SaveBMP(surface, path.c_str()) == 0;
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  ASSERT_TRUE(saved) << SDL_GetError();
  ASSERT_TRUE(decode_bmp(read_text_file(path), &own, &error)) << error;
  ASSERT_TRUE(decode_image(path, &platform, &error)) << error;
  EXPECT_EQ(own.width, canvas);
  EXPECT_EQ(compare(own, 0, 0, platform), "");
  // Row 3's bar starts at 78 + 28 * 3 = 162, so x 14 there must be bar colour in both readings.
  EXPECT_EQ(own.at(14, 78 + 28 * 3), bar_colour);
}

TEST(BmpDecoder, RefusesWhatItCannotRead) {
  const std::vector<std::vector<rgb>> rows = {{{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}, {10, 11, 12}}};
  const std::string plain = make_bmp({"24-bit", 24, false, 40, {}}, 2, rows);
  const std::string fields = make_bmp({"bitfields", 32, false, 40, {0x00ff0000, 0x0000ff00, 0x000000ff, 0}}, 2, rows);
  // Returns a copy with `size` bytes at `at` overwritten little-endian, to damage one header
  // field.
  auto patched = [](std::string bytes, std::size_t at, std::uint32_t value, int size) {
    std::string patch;
    put(&patch, value, size);
    bytes.replace(at, patch.size(), patch);
    return bytes;
  };
  image out;
  std::string error;
  // The undamaged files must decode, so each case below fails only because of its patch.
  ASSERT_TRUE(decode_bmp(plain, &out, &error)) << error;
  ASSERT_TRUE(decode_bmp(fields, &out, &error)) << error;
  // Offsets are in a 40-byte header: 10 is the pixel offset, 14 the header size, 18 the width, 22
  // the height, 28 the bit depth and 30 the compression. In the bitfield file, the masks start at
  // 54: red at 54, green at 58. 0x0000f00f is a green mask whose bits are not contiguous.
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"empty", ""},
      {"not BM", "XM" + plain.substr(2)},
      {"header only", plain.substr(0, 30)},
      {"last row cut", plain.substr(0, plain.size() - 1)},
      {"a palette image", patched(plain, 28, 8, 2)},
      {"run-length compressed", patched(plain, 30, 1, 4)},
      {"zero width", patched(plain, 18, 0, 4)},
      {"zero height", patched(plain, 22, 0, 4)},
      {"pixels before the header's end", patched(plain, 10, 20, 4)},
      {"pixels past the end", patched(plain, 10, 0x7fffffff, 4)},
      {"core header", patched(plain, 14, 12, 4)},
      {"no red mask", patched(fields, 54, 0, 4)},
      {"a split green mask", patched(fields, 58, 0x0000f00f, 4)},
  };
  for (const auto &[name, bytes] : cases) {
    error.clear();
    // Each damaged file must be refused with a non-empty reason.
    EXPECT_FALSE(decode_bmp(bytes, &out, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

}  // namespace
