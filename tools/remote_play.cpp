// tessarin_remote_play: a complete client of the runtime's remote
// interfaces on one machine. It starts a remote session (tools/remote_client)
// and shows what the media channel carries: the newest frame, the sound and
// the producer statistics; keyboard and game controllers drive controller 1
// through the controller-state file; F12 asks for a screenshot through the
// channel's handshake; closing the window asks the runtime to stop.
#include <SDL.h>

#include <atomic>
#include <cinttypes>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "n64_runtime/keymap.h"
#include "n64_runtime/remote_media_ipc.h"
#include "n64_runtime/text.h"
#include "platform/clock.h"
#include "tools/remote_client.h"
#include "tools/remote_play_audio.h"
#include "tools/remote_play_input.h"
#include "tools/remote_play_options.h"
#include "tools/remote_play_stats.h"

namespace {

constexpr const char *window_title = "Tessarin Remote Play";

// SIGTERM or SIGINT: the play loop ends as if the window were closed, so
// the runtime gets its stop request and the viewer its usual ending.
std::atomic<int> g_stop_signal{0};

extern "C" void on_stop_signal(int signal_number) { g_stop_signal.store(signal_number); }

void install_stop_signals() {
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGINT, on_stop_signal);
}
constexpr int view_width = stream_frame_width;
constexpr int view_height = stream_frame_height;
constexpr std::uint32_t channel_retry_ms = 20;
constexpr std::uint32_t metrics_period_ms = 250;
constexpr std::uint32_t notice_ms = 3000;
constexpr std::uint32_t text_colour = 0xffeeeeee;
constexpr std::uint32_t notice_colour = 0xff66ddff;
constexpr int text_scale = 2;
constexpr int line_height = 18;

[[gnu::format(printf, 1, 2)]] void say(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("remote play: ", stdout);
  std::vfprintf(stdout, format, args);
  std::fputc('\n', stdout);
  va_end(args);
  std::fflush(stdout);
}

[[gnu::format(printf, 1, 2)]] void complain(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("remote play: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

std::uint64_t counter_us() {
  const std::uint64_t frequency = platform::performance_frequency();
  const std::uint64_t ticks = platform::performance_counter();
  return frequency == 0 ? 0 : ticks / frequency * 1000000u + ticks % frequency * 1000000u / frequency;
}

// The newest frame, rows top first.
struct shown_frame {
  std::vector<unsigned char> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t number = 0;
  std::uint64_t age_us = 0;      // when it was read
  std::uint64_t read_at_us = 0;  // counter_us() when it was read
};

// One overlay (help, statistics, notice) drawn once into a texture and
// copied on every present; the text is drawn rectangle by rectangle, far too
// slow to repeat per frame, so it is drawn again only when it changes.
struct overlay {
  SDL_Texture *texture = nullptr;
  std::vector<std::string> lines;
  std::uint32_t colour = 0;
  int height = 0;
};

void overlay_free(overlay *o) {
  if (o->texture != nullptr) SDL_DestroyTexture(o->texture);
  *o = overlay{};
}

// The window, its sound and controllers; unused without a window.
struct screen {
  SDL_Window *window = nullptr;
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *texture = nullptr;
  std::uint32_t texture_width = 0;
  std::uint32_t texture_height = 0;
  bool audio_ready = false;
  std::vector<SDL_GameController *> pads;
  bool show_help = false;
  bool show_stats = false;
  std::string notice;
  std::uint64_t notice_until_ms = 0;
  overlay stats_overlay;
  overlay help_overlay;
  overlay notice_overlay;
};

bool open_screen(const remote_play_options &options, screen *s) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    complain("SDL could not start: %s", SDL_GetError());
    return false;
  }
  s->audio_ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!s->audio_ready) complain("no sound: %s", SDL_GetError());
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  s->window = SDL_CreateWindow(window_title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               view_width * options.scale, view_height * options.scale, SDL_WINDOW_SHOWN);
  if (s->window == nullptr) {
    complain("no window: %s", SDL_GetError());
    return false;
  }
  // No vsync: a frame is presented as soon as it arrives.
  s->renderer = SDL_CreateRenderer(s->window, -1, SDL_RENDERER_ACCELERATED);
  if (s->renderer == nullptr) s->renderer = SDL_CreateRenderer(s->window, -1, SDL_RENDERER_SOFTWARE);
  if (s->renderer == nullptr) {
    complain("no renderer: %s", SDL_GetError());
    return false;
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(s->renderer, &info) == 0) say("window renderer %s", info.name);
  SDL_RenderSetLogicalSize(s->renderer, view_width, view_height);
  s->show_stats = options.show_stats;
  return true;
}

void close_screen(screen *s) {
  for (SDL_GameController *pad : s->pads) SDL_GameControllerClose(pad);
  s->pads.clear();
  for (overlay *o : {&s->stats_overlay, &s->help_overlay, &s->notice_overlay}) overlay_free(o);
  if (s->texture != nullptr) SDL_DestroyTexture(s->texture);
  if (s->renderer != nullptr) SDL_DestroyRenderer(s->renderer);
  if (s->window != nullptr) SDL_DestroyWindow(s->window);
  SDL_Quit();
}

void fill_box(SDL_Renderer *renderer, int x, int y, int w, int h) {
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 180);
  const SDL_Rect box{x, y, w, h};
  SDL_RenderFillRect(renderer, &box);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
}

void draw_lines(SDL_Renderer *renderer, const std::vector<std::string> &lines, int y, std::uint32_t colour) {
  fill_box(renderer, 0, y, view_width, static_cast<int>(lines.size()) * line_height + 8);
  for (const std::string &line : lines) {
    tessarin_n64_runtime_gui_draw_text_fit(renderer, 6, y + 5, line.c_str(), text_scale, colour, view_width - 12);
    y += line_height;
  }
}

void draw_overlay(SDL_Renderer *renderer, overlay *o, const std::vector<std::string> &lines, int y,
                  std::uint32_t colour) {
  if (SDL_RenderTargetSupported(renderer) == SDL_FALSE) {
    draw_lines(renderer, lines, y, colour);
    return;
  }
  const int height = static_cast<int>(lines.size()) * line_height + 8;
  if (o->texture == nullptr || o->lines != lines || o->colour != colour) {
    if (o->texture == nullptr || o->height != height) {
      overlay_free(o);
      o->texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, view_width, height);
      if (o->texture == nullptr) {
        draw_lines(renderer, lines, y, colour);
        return;
      }
      SDL_SetTextureBlendMode(o->texture, SDL_BLENDMODE_BLEND);
      o->height = height;
    }
    SDL_Texture *previous = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, o->texture);
    // The box's alpha is stored as is; it blends when the texture is copied.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 180);
    SDL_RenderClear(renderer);
    int line_y = 0;
    for (const std::string &line : lines) {
      tessarin_n64_runtime_gui_draw_text_fit(renderer, 6, line_y + 5, line.c_str(), text_scale, colour,
                                            view_width - 12);
      line_y += line_height;
    }
    SDL_SetRenderTarget(renderer, previous);
    o->lines = lines;
    o->colour = colour;
  }
  const SDL_Rect where{0, y, view_width, height};
  SDL_RenderCopy(renderer, o->texture, nullptr, &where);
}

void draw(screen *s, const shown_frame &frame, const std::vector<std::string> &help,
          const std::vector<std::string> &stats, std::uint64_t now_ms) {
  SDL_Renderer *r = s->renderer;
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  if (frame.width == 0) {
    tessarin_n64_runtime_gui_draw_text(r, 150, 232, "WAITING FOR THE RUNTIME", text_scale, text_colour);
  } else {
    if (s->texture == nullptr || s->texture_width != frame.width || s->texture_height != frame.height) {
      if (s->texture != nullptr) SDL_DestroyTexture(s->texture);
      s->texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                     static_cast<int>(frame.width), static_cast<int>(frame.height));
      s->texture_width = frame.width;
      s->texture_height = frame.height;
    }
    if (s->texture != nullptr) {
      SDL_UpdateTexture(s->texture, nullptr, frame.pixels.data(), static_cast<int>(frame.width * 3u));
      SDL_RenderCopy(r, s->texture, nullptr, nullptr);
    }
  }
  int y = 0;
  if (s->show_stats) {
    draw_overlay(r, &s->stats_overlay, stats, y, text_colour);
    y += static_cast<int>(stats.size()) * line_height + 12;
  }
  if (s->show_help) draw_overlay(r, &s->help_overlay, help, y, text_colour);
  if (!s->notice.empty() && now_ms < s->notice_until_ms) {
    draw_overlay(r, &s->notice_overlay, {s->notice}, view_height - line_height - 8, notice_colour);
  }
  SDL_RenderPresent(r);
}

void show_notice(screen *s, bool windowed, const std::string &text, std::uint64_t now_ms) {
  say("%s", text.c_str());
  if (!windowed) return;
  s->notice = text;
  s->notice_until_ms = now_ms + notice_ms;
}

enum class ending { closed, frames_done, runtime_ended, no_channel };

struct run_result {
  ending how = ending::closed;
  std::uint64_t frames = 0;
  std::uint64_t audio_packets = 0;
  remote_play_samples latency_us;  // publish to presentation
};

// A screenshot asked for through the channel's handshake.
struct screenshot_request {
  bool asked_at_frame = false;  // --screenshot-at has been acted on
  bool pending = false;
  std::uint64_t deadline_ms = 0;
};

// What the play loop carries from one turn to the next.
struct play_state {
  bool windowed = false;
  tessarin_n64_runtime_keymap keymap{};
  std::vector<std::string> help;
  shown_frame frame;
  std::vector<unsigned char> incoming;
  remote_play_view_stats view;
  std::vector<std::string> stats_lines;
  // A fresh channel numbers its first frame and packet 1.
  std::uint32_t last_frame = 0;
  bool channel_open = false;
  std::uint64_t started_ms = 0;
  std::uint64_t next_channel_try_ms = 0;
  std::uint64_t next_input_ms = 0;
  std::uint64_t next_metrics_ms = 0;
  std::uint64_t next_report_ms = 0;
  std::uint32_t written_state = ~0u;
  screenshot_request screenshot;
  bool dirty = true;  // the window must be drawn again
};

std::vector<std::string> help_lines(const tessarin_n64_runtime_keymap &keymap) {
  std::vector<std::string> help;
  help.push_back(remote_play_help_heading());
  for (const std::string &line : remote_play_help_lines(keymap)) help.push_back(line);
  help.emplace_back("ALL DRIVE N64 CONTROLLER 1");
  help.emplace_back("F1 HELP  F3 STATS  F12 SCREENSHOT  ESC QUIT");
  return help;
}

void play_start(const remote_play_options &options, const run_result &result, play_state *p) {
  p->windowed = options.headless_frames == 0;
  tessarin_n64_runtime_keymap_defaults(&p->keymap);
  if (p->windowed) p->help = help_lines(p->keymap);
  p->incoming.resize(remote_media_video_capacity);
  p->stats_lines = remote_play_stats_lines(p->view, result.latency_us);
  p->started_ms = platform::ticks_ms();
  p->next_report_ms = options.report_ms != 0 ? p->started_ms + options.report_ms : ~0ull;
}

// The window's events: the overlays' keys, F12, game controllers coming and
// going. False when the window was closed or the quit key pressed.
bool handle_events(screen *s, play_state *p, std::uint64_t now_ms, bool *want_screenshot) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_QUIT) return false;
    if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
      const SDL_Scancode key = event.key.keysym.scancode;
      if (key == remote_play_quit_key) return false;
      if (key == remote_play_help_key) s->show_help = !s->show_help;
      if (key == remote_play_stats_key) {
        s->show_stats = !s->show_stats;
        p->next_metrics_ms = now_ms;
      }
      if (key == remote_play_screenshot_key) *want_screenshot = true;
      p->dirty = true;
    } else if (event.type == SDL_CONTROLLERDEVICEADDED) {
      if (SDL_GameController *pad = SDL_GameControllerOpen(event.cdevice.which)) {
        s->pads.push_back(pad);
        say("game controller %s", SDL_GameControllerName(pad) != nullptr ? SDL_GameControllerName(pad) : "?");
      }
    } else if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
      for (auto it = s->pads.begin(); it != s->pads.end(); ++it) {
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == event.cdevice.which) {
          SDL_GameControllerClose(*it);
          s->pads.erase(it);
          break;
        }
      }
    } else if (event.type == SDL_WINDOWEVENT) {
      p->dirty = true;
    }
  }
  return true;
}

// The controller state: rewritten on every change and often enough that
// the runtime never finds it stale.
void write_input(const remote_play_options &options, const remote_client &client, const screen &s, play_state *p,
                 std::uint64_t now_ms) {
  std::uint32_t state = options.hold_state;
  if (p->windowed) {
    int count = 0;
    const Uint8 *keys = SDL_GetKeyboardState(&count);
    state |= remote_play_keyboard_state(p->keymap, keys, count);
    for (SDL_GameController *pad : s.pads) state |= remote_play_pad_state(remote_play_read_pad(pad));
  }
  if (state == p->written_state && now_ms < p->next_input_ms) return;
  if (!remote_client_write_input(client, state, remote_client_utc_ms()) && state != p->written_state) {
    complain("cannot write %s", client.input_file.c_str());
  }
  if (state != p->view.input_state) p->dirty = p->dirty || s.show_stats;
  p->view.input_state = state;
  p->written_state = state;
  p->next_input_ms = now_ms + options.input_period_ms;
}

// --report-ms: frames shown and audio packets so far, for scripts.
void report_counters(const remote_play_options &options, const run_result &result, const remote_play_audio &audio,
                     play_state *p, std::uint64_t now_ms) {
  if (now_ms < p->next_report_ms) return;
  say("report ms=%" PRIu64 " frames=%" PRIu64 " audio_received=%" PRIu64 " audio_lost=%" PRIu64
      " audio_dropped=%" PRIu64,
      now_ms, result.frames, audio.received.load(), audio.lost.load(), audio.dropped.load());
  p->next_report_ms += options.report_ms;
}

// Tries the channel every channel_retry_ms; once open, the sound starts.
// False when it has not appeared within the channel time-out.
bool open_channel(const remote_play_options &options, const remote_client &client, const screen &s,
                  remote_play_audio *audio, play_state *p, std::uint64_t now_ms) {
  if (now_ms < p->next_channel_try_ms) return true;
  p->channel_open = tessarin_n64_runtime_remote_media_open_reader(client.channel.c_str()) == 0;
  p->next_channel_try_ms = now_ms + channel_retry_ms;
  if (p->channel_open) {
    say("channel open after %" PRIu64 " ms", now_ms - p->started_ms);
    std::string error;
    if (!remote_play_audio_start(audio, p->windowed && s.audio_ready, options.wav, &error)) {
      complain("%s", error.c_str());
    }
    return true;
  }
  return now_ms - p->started_ms < options.channel_timeout_ms;
}

// The newest frame, if a new one is there, turned right way up. True when
// one was read.
bool read_frame(play_state *p, run_result *result) {
  std::uint32_t width = 0, height = 0, format = 0, bytes = 0;
  std::uint64_t age_us = 0;
  if (tessarin_n64_runtime_remote_media_read_video(&p->last_frame, p->incoming.data(), p->incoming.size(), &width,
                                                   &height, &format, &bytes, &age_us) != 1 ||
      static_cast<std::uint64_t>(width) * height * 3u != bytes) {
    return false;
  }
  shown_frame &frame = p->frame;
  frame.read_at_us = counter_us();
  if (frame.width == 0) say("first frame %" PRIu32 "x%" PRIu32, width, height);
  // Debian's rice video plugin reads its picture back bottom row first, so
  // the published frame is upside down: show it turned.
  const std::size_t row = static_cast<std::size_t>(width) * 3u;
  frame.pixels.resize(bytes);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(frame.pixels.data() + y * row, p->incoming.data() + (height - 1u - y) * row, row);
  }
  frame.width = width;
  frame.height = height;
  frame.number = p->last_frame;
  frame.age_us = age_us;
  ++result->frames;
  p->view.frame_number = p->last_frame;
  p->view.frame_age_us = age_us;
  p->view.frames_shown = result->frames;
  p->dirty = true;
  return true;
}

// The sound thread's counters, for the statistics and the closing report.
void follow_audio(const remote_play_audio &audio, play_state *p, run_result *result) {
  result->audio_packets = audio.received.load();
  if (result->audio_packets == p->view.audio_packets) return;
  p->view.audio_packets = result->audio_packets;
  p->view.audio_rate = audio.rate.load();
  p->view.audio_age_us = audio.age_us.load();
}

// The producer statistics, read every metrics_period_ms while shown.
void refresh_stats(const screen &s, const run_result &result, play_state *p, std::uint64_t now_ms) {
  if (!(p->windowed && s.show_stats) || now_ms < p->next_metrics_ms) return;
  p->view.metrics_stable = tessarin_n64_runtime_remote_media_read_producer_metrics(&p->view.metrics) == 0;
  p->stats_lines = remote_play_stats_lines(p->view, result.latency_us);
  p->next_metrics_ms = now_ms + metrics_period_ms;
  p->dirty = true;
}

// F12 or --screenshot-at: one request at a time through the handshake.
void ask_screenshot(const remote_play_options &options, screen *s, play_state *p, std::uint64_t now_ms) {
  screenshot_request &shot = p->screenshot;
  if (!p->channel_open || shot.pending) {
    show_notice(s, p->windowed, "screenshot busy", now_ms);
  } else if (tessarin_n64_runtime_remote_media_request_screenshot() == 0) {
    shot.pending = true;
    shot.deadline_ms = now_ms + options.screenshot_timeout_ms;
    show_notice(s, p->windowed, "screenshot requested", now_ms);
  } else {
    show_notice(s, p->windowed, "screenshot busy", now_ms);
  }
  p->dirty = true;
}

// The outcome of a pending request, or its time-out.
void settle_screenshot(const remote_client &client, screen *s, play_state *p, std::uint64_t now_ms) {
  screenshot_request &shot = p->screenshot;
  if (!shot.pending) return;
  const int outcome = tessarin_n64_runtime_remote_media_screenshot_result();
  if (outcome == 0 && now_ms < shot.deadline_ms) return;
  show_notice(s, p->windowed,
              outcome == 1    ? "screenshot saved in " + client.screenshots
              : outcome == -1 ? std::string("screenshot failed")
                              : std::string("screenshot timed out"),
              now_ms);
  shot.pending = false;
  p->dirty = true;
}

// The window drawn again when anything on it changed, the notice gone once
// its time is up.
void draw_if_changed(screen *s, play_state *p, std::uint64_t now_ms) {
  if (!p->windowed) return;
  if (!s->notice.empty() && now_ms >= s->notice_until_ms) {
    s->notice.clear();
    p->dirty = true;
  }
  if (!p->dirty) return;
  draw(s, p->frame, p->help, p->stats_lines, now_ms);
  p->dirty = false;
}

// Publish to presentation of the frame just shown (or, headless, read).
void note_latency(const shown_frame &frame, std::FILE *latency_log, run_result *result) {
  const std::uint64_t shown_us = frame.age_us + (counter_us() - frame.read_at_us);
  remote_play_samples_add(&result->latency_us, shown_us);
  if (latency_log != nullptr) {
    std::fprintf(latency_log, "%" PRIu32 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", frame.number, frame.age_us,
                 shown_us, platform::ticks_ms());
  }
}

run_result play(const remote_play_options &options, remote_client *client, screen *s, remote_play_audio *audio,
                std::FILE *latency_log, platform::process_exit *early_exit) {
  run_result result;
  play_state p;
  play_start(options, result, &p);
  for (;;) {
    if (g_stop_signal.load() != 0) {
      say("signal %d: stopping the session", g_stop_signal.load());
      return result;
    }
    const std::uint64_t now_ms = platform::ticks_ms();
    bool want_screenshot = false;
    if (p.windowed && !handle_events(s, &p, now_ms, &want_screenshot)) return result;
    write_input(options, *client, *s, &p, now_ms);
    report_counters(options, result, *audio, &p, now_ms);
    if (options.seconds != 0 && now_ms - p.started_ms >= options.seconds * 1000ull) return result;
    if (remote_client_poll_exit(client, early_exit)) {
      result.how = ending::runtime_ended;
      return result;
    }

    bool got_frame = false;
    if (!p.channel_open) {
      if (!open_channel(options, *client, *s, audio, &p, now_ms)) {
        result.how = ending::no_channel;
        return result;
      }
    } else {
      got_frame = read_frame(&p, &result);
      follow_audio(*audio, &p, &result);
      refresh_stats(*s, result, &p, now_ms);
      if (options.screenshot_at != 0 && !p.screenshot.asked_at_frame && result.frames >= options.screenshot_at) {
        p.screenshot.asked_at_frame = true;
        want_screenshot = true;
      }
    }
    if (want_screenshot) ask_screenshot(options, s, &p, now_ms);
    settle_screenshot(*client, s, &p, now_ms);
    draw_if_changed(s, &p, now_ms);
    if (got_frame) note_latency(p.frame, latency_log, &result);
    if (!p.windowed && result.frames >= options.headless_frames && !p.screenshot.pending) {
      result.how = ending::frames_done;
      return result;
    }
    // A frame read: look for the next at once.
    if (!got_frame) platform::sleep_ms(1);
  }
}

}  // namespace

int main(int argc, char **argv) {
  remote_play_options options;
  std::string error;
  const int parsed = remote_play_parse(argc, argv, &options, &error);
  if (parsed != 0) {
    std::FILE *stream = parsed == 2 ? stdout : stderr;
    if (parsed == 1) std::fprintf(stream, "%s\n", error.c_str());
    std::fprintf(stream, "Usage: %s%s", argc > 0 ? argv[0] : "tessarin_remote_play", remote_play_usage_text);
    return parsed == 2 ? 0 : remote_play_exit_usage;
  }
  const bool windowed = options.headless_frames == 0;
  // Before SDL starts, which then leaves these handlers alone.
  install_stop_signals();
  // The viewer plays the sound; the runtime's own output stays silent.
  options.setup.environment.push_back("SDL_AUDIODRIVER=dummy");

  screen s;
  if (windowed && !open_screen(options, &s)) {
    close_screen(&s);
    return remote_play_exit_no_window;
  }
  if (windowed) {
    std::vector<std::string> no_lines;
    draw(&s, shown_frame{}, no_lines, no_lines, 0);
  }
  std::FILE *latency_log = nullptr;
  if (!options.latency_log.empty()) {
    latency_log = std::fopen(options.latency_log.c_str(), "w");
    if (latency_log == nullptr) complain("cannot write %s", options.latency_log.c_str());
  }

  remote_client client;
  if (!remote_client_start(options.setup, &client, &error)) {
    complain("%s%s", error.c_str(), remote_client_see_output(client).c_str());
    if (windowed) close_screen(&s);
    if (latency_log != nullptr) std::fclose(latency_log);
    return remote_play_exit_start_failed;
  }
  say("runtime started, session %s", client.root.c_str());

  platform::process_exit exit;
  remote_play_audio audio;
  const run_result run = play(options, &client, &s, &audio, latency_log, &exit);
  // The sound thread reads the channel: it ends before the channel closes.
  if (!remote_play_audio_finish(&audio)) complain("cannot complete %s", options.wav.c_str());
  tessarin_n64_runtime_remote_media_close();
  if (windowed) close_screen(&s);
  if (latency_log != nullptr) std::fclose(latency_log);

  say("shown %" PRIu64 " frames, %" PRIu64 " audio packets", run.frames, audio.received.load());
  say("audio packets: %" PRIu64 " received, %" PRIu64 " lost, %" PRIu64 " let go from a sound backlog",
      audio.received.load(), audio.lost.load(), audio.dropped.load());
  say("%s", remote_play_latency_summary("publish to presentation", run.latency_us).c_str());

  int status = remote_play_exit_ok;
  if (run.how == ending::runtime_ended) {
    const int code = exit.exited ? exit.code : 128 + exit.signal;
    complain("the runtime ended by itself with exit code %d%s", code, remote_client_see_output(client).c_str());
    return remote_play_exit_runtime_error;
  }
  if (run.how == ending::no_channel) {
    complain("the media channel %s did not appear within %" PRIu32 " ms", client.channel.c_str(),
             options.channel_timeout_ms);
    status = remote_play_exit_no_channel;
  }
  if (!remote_client_request_stop(client)) complain("cannot write %s", client.stop_file.c_str());
  bool ended_by_us = false;
  if (!remote_client_wait(&client, options.stop_timeout_ms, &exit, &ended_by_us)) {
    complain("lost the runtime");
    return remote_play_exit_runtime_ended;
  }
  if (ended_by_us) {
    complain("the runtime ignored the stop request for %" PRIu32 " ms and was ended", options.stop_timeout_ms);
    return status != remote_play_exit_ok ? status : remote_play_exit_runtime_ended;
  }
  const int code = exit.exited ? exit.code : 128 + exit.signal;
  say("runtime exit code %d", code);
  if (code != 0) {
    complain("the runtime failed with exit code %d%s", code, remote_client_see_output(client).c_str());
    return status != remote_play_exit_ok ? status : remote_play_exit_runtime_error;
  }
  return status;
}
