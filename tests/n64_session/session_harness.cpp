/*
 * Helpers that drive the runtime program against logging fakes and read back what they recorded.
 * session_setup builds a scratch folder with an 8 KiB ROM image and the core's folders, turns its
 * fields into a command line, and run() starts the program with FAKE_LOG pointing at calls.log,
 * which log() reads back. without_timing strips the frame and ms fields so lines compare equal
 * across runs; calls_of, find_line and teardown_faults all match against the stripped text.
 * use_memory_mode and make_file_storage prepare Transfer Pak inputs and belong before run(), since
 * they change the setup's arguments and descriptor.
 */
#include "tests/n64_session/session_harness.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "n64_runtime/secure_memory.h"
#include "n64_runtime/transfer_sav_ipc.h"
#include "platform/pipe.h"
#include "tests/support/test_env.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace session_test {
namespace {

// True when line starts with prefix and the prefix ends at a word boundary: "CoreDoCommand 1"
// matches "CoreDoCommand 1 -> fail" but not "CoreDoCommand 15". An empty prefix matches only empty
// lines or lines starting with a blank.
bool starts_call(const std::string &line, const std::string &prefix) {
  return line.compare(0, prefix.size(), prefix) == 0 && (line.size() == prefix.size() || line[prefix.size()] == ' ');
}

// Parses the number after the last " name=", so a later field wins over an earlier one. For
// "CoreDoCommand 16 frame=3 ms=120", "ms" gives 120. Returns -1 when the key is absent, and 0 when
// no digits follow it, since strtol then parses nothing.
long timing_field(const std::string &line, const char *name) {
  const std::string key = std::string(" ") + name + "=";
  const std::size_t at = line.rfind(key);
  if (at == std::string::npos) {
    return -1;
  }
  return std::strtol(line.c_str() + at + key.size(), nullptr, 10);
}

}  // namespace

// Each marker found anywhere in err is listed once, followed by a blank, in the fixed marker
// order; several AddressSanitizer lines still yield "AddressSanitizer ".
std::string sanitizer_report(const std::string &err) {
  std::string found;
  for (const char *marker : {"AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "runtime error:"}) {
    if (err.find(marker) != std::string::npos) {
      found += marker;
      found += ' ';
    }
  }
  return found;
}

// Binary mode keeps a carriage return at the end of each CRLF line. A file that cannot be opened
// yields an empty vector, as getline fails at once.
std::vector<std::string> read_lines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(line);
  }
  return lines;
}

// Cuts from " frame=" through the digits after the next " ms=". Example: "CoreDoCommand 16 frame=3
// ms=120 -> fail" becomes "CoreDoCommand 16 -> fail". With " frame=" but no later " ms=", the line
// is returned unchanged.
std::string without_timing(const std::string &line) {
  const std::size_t frame_at = line.find(" frame=");
  if (frame_at == std::string::npos) {
    return line;
  }
  const std::size_t ms_at = line.find(" ms=", frame_at);
  if (ms_at == std::string::npos) {
    return line;
  }
  std::size_t end = ms_at + 4;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
    ++end;
  }
  return line.substr(0, frame_at) + line.substr(end);
}

long line_frame(const std::string &line) { return timing_field(line, "frame"); }
long line_ms(const std::string &line) { return timing_field(line, "ms"); }

// The inner loop breaks on the first matching prefix, so each line is kept at most once.
std::vector<std::string> calls_of(const std::vector<std::string> &lines, const std::vector<std::string> &prefixes) {
  std::vector<std::string> selected;
  for (const std::string &line : lines) {
    for (const std::string &prefix : prefixes) {
      if (starts_call(line, prefix)) {
        selected.push_back(without_timing(line));
        break;
      }
    }
  }
  return selected;
}

// Only the log lines lose their timing; the searched line is compared as given, so it must carry
// no timing fields to match.
long find_line(const std::vector<std::string> &lines, const std::string &line, std::size_t from) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (without_timing(lines[i]) == line) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// Works on a timing-free copy so the " -> fail" suffix test and exact comparisons also hold for
// lines recorded during EXECUTE. Faults are appended as "...; " fragments, forming one line that
// lists every problem.
std::string teardown_faults(const std::vector<std::string> &raw) {
  std::vector<std::string> log;
  for (const std::string &line : raw) {
    log.push_back(without_timing(line));
  }
  // Any line not ending in " -> fail" counts as a success in succeeded().
  const auto failed = [](const std::string &line) {
    static const std::string mark = " -> fail";
    return line.size() >= mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0;
  };
  const auto succeeded = [&](const std::string &prefix) {
    for (const std::string &line : log) {
      if (starts_call(line, prefix) && !failed(line)) {
        return true;
      }
    }
    return false;
  };
  const auto positions = [&](const std::string &prefix) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (starts_call(log[i], prefix)) {
        found.push_back(i);
      }
    }
    return found;
  };
  std::ostringstream faults;

  // Detach order, then shutdown order.
  const char *const detach_order[] = {"CoreDetachPlugin 1", "CoreDetachPlugin 4", "CoreDetachPlugin 3",
                                      "CoreDetachPlugin 2"};
  // attach_of[i] is the attach that detach_order[i] undoes, and kinds names the same plugins in
  // that order; the numbers follow the Mupen64Plus plugin types (1 RSP, 2 video, 3 audio, 4
  // input).
  const char *const attach_of[] = {"CoreAttachPlugin 1", "CoreAttachPlugin 4", "CoreAttachPlugin 3",
                                   "CoreAttachPlugin 2"};
  const char *const kinds[] = {"RSP", "Input", "Audio", "Video"};
  std::size_t first_shutdown = log.size();
  std::size_t last_detach = 0;
  bool any_detach = false;
  std::size_t previous = 0;
  bool have_previous = false;
  // One detach is expected per plugin whose attach succeeded, else none. previous carries across
  // plugins, so a detach earlier than the one before it breaks the order; last_detach ends as the
  // highest detach index.
  for (int i = 0; i < 4; ++i) {
    const std::vector<std::size_t> detaches = positions(detach_order[i]);
    const std::size_t expected = succeeded(attach_of[i]) ? 1 : 0;
    if (detaches.size() != expected) {
      faults << detach_order[i] << " seen " << detaches.size() << " times, expected " << expected << "; ";
    }
    for (std::size_t at : detaches) {
      any_detach = true;
      last_detach = std::max(last_detach, at);
      if (have_previous && at < previous) {
        faults << detach_order[i] << " out of order; ";
      }
      previous = at;
      have_previous = true;
    }
  }
  // The shutdown order starts afresh; afterwards previous holds the last shutdown's index, which
  // the ROM close check uses.
  have_previous = false;
  for (const char *kind : kinds) {
    const std::string shutdown = std::string(kind) + " PluginShutdown";
    const std::vector<std::size_t> shutdowns = positions(shutdown);
    const std::size_t expected = succeeded(std::string(kind) + " PluginStartup") ? 1 : 0;
    if (shutdowns.size() != expected) {
      faults << shutdown << " seen " << shutdowns.size() << " times, expected " << expected << "; ";
    }
    for (std::size_t at : shutdowns) {
      first_shutdown = std::min(first_shutdown, at);
      if (have_previous && at < previous) {
        faults << shutdown << " out of order; ";
      }
      previous = at;
      have_previous = true;
    }
  }
  // Example: detaches at log indexes 10 to 13 and a first shutdown at 12 give 12 < 13, a fault.
  if (any_detach && first_shutdown < last_detach) {
    faults << "a plugin was shut down before the last detachment; ";
  }

  // The ROM.
  bool rom_opened = false;
  // Command 1 not marked failed counts as an opened ROM; command 2, the close, must then appear
  // exactly once.
  for (const std::string &line : log) {
    rom_opened = rom_opened || (starts_call(line, "CoreDoCommand 1") && !failed(line));
  }
  const std::vector<std::size_t> closes = positions("CoreDoCommand 2");
  if (closes.size() != (rom_opened ? 1u : 0u)) {
    faults << "ROM_CLOSE seen " << closes.size() << " times, expected " << (rom_opened ? 1 : 0) << "; ";
  }
  for (std::size_t at : closes) {
    if (have_previous && at < previous) {
      faults << "ROM_CLOSE before the plugin teardown ended; ";
    }
    if (any_detach && at < last_detach) {
      faults << "ROM_CLOSE before a detachment; ";
    }
  }

  // The core.
  const bool core_started = succeeded("CoreStartup");
  const std::vector<std::size_t> saves = positions("ConfigSaveFile");
  const std::vector<std::size_t> shutdowns = positions("CoreShutdown");
  // The last two stripped lines must be exactly ConfigSaveFile and CoreShutdown, and neither may
  // appear elsewhere.
  if (core_started) {
    if (log.size() < 2 || log[log.size() - 2] != "ConfigSaveFile" || log.back() != "CoreShutdown" ||
        saves.size() != 1 || shutdowns.size() != 1) {
      faults << "a started core must end the log with ConfigSaveFile then CoreShutdown, once each; ";
    }
  } else if (!saves.empty() || !shutdowns.empty()) {
    faults << "ConfigSaveFile or CoreShutdown without a started core; ";
  }
  return faults.str();
}

// Rereads the whole file every 10 ms, so it sees lines appended by another process. Unlike
// calls_of, no blank is needed after the prefix. A zero or negative limit returns false without
// reading.
bool wait_for_line(const std::string &path, const std::string &prefix, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string &line : read_lines(path)) {
      if (line.compare(0, prefix.size(), prefix) == 0) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// save_dir is named but not created; only the config, data and screenshot folders are.
session_setup::session_setup()
    : program(test_env::program("tessarin_n64_runtime_frontend")),
      log_path(scratch.path("calls.log")),
      rom(scratch.path("game.z64")),
      core(test_env::library("session_fake_core")),
      config_dir(scratch.path("config")),
      data_dir(scratch.path("data")),
      screenshot_dir(scratch.path("shots")),
      save_dir(scratch.path("saves")),
      video(test_env::library("session_fake_video")),
      audio(test_env::library("session_fake_audio")),
      input(test_env::library("session_fake_input")),
      rsp(test_env::library("session_fake_rsp")) {
  // A big-endian N64 ROM header start and a little more; the fake core
  // only looks at the first four bytes.
  std::string image("\x80\x37\x12\x40", 4);
  // Four header bytes plus 8188 pattern bytes make 8192.
  image += gb_fixture::pattern(8188, 7);
  scratch.write("game.z64", image);
  std::filesystem::create_directories(config_dir);
  std::filesystem::create_directories(data_dir);
  std::filesystem::create_directories(screenshot_dir);
}

session_setup::~session_setup() { transfer_sav_close(inherited_descriptor); }

std::vector<std::string> session_setup::arguments() const {
  std::vector<std::string> arguments = {
      "--rom",      rom,      "--core",           core,           "--config-dir", config_dir,
      "--data-dir", data_dir, "--screenshot-dir", screenshot_dir, "--video",      video,
      "--audio",    audio,    "--input",          input,          "--rsp",        rsp,
      "--save-dir", save_dir, "--save-name",      save_name,      "--frame",      frame};
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  return arguments;
}

program_result session_setup::run(const while_running_fn &while_running) const {
  // FAKE_LOG comes first, then the caller's entries in order.
  std::vector<std::string> env = {"FAKE_LOG=" + log_path};
  env.insert(env.end(), environment.begin(), environment.end());
  return run_program_bounded(program, arguments(), env, limit_ms, while_running);
}

std::vector<std::string> session_setup::log() const { return read_lines(log_path); }

bool use_memory_mode(session_setup &setup, const std::string &media_path) {
  const std::string storage = setup.scratch.path("memory_storage");
  std::filesystem::create_directories(storage);
  gb_fixture::write(storage + "/slot1.gbc", gb_fixture::rom(0x1B, 2, 0x8000, 11));
  gb_fixture::write(storage + "/slot2.gbc", gb_fixture::rom(0x1B, 2, 0x8000, 12));
  const std::string first = gb_fixture::pattern(8192, 21);
  const std::string second = gb_fixture::pattern(8192, 22);
  const char *session_id = "session-test_1";

  transfer_sav_pair pair{};
  // The && chain stops at the first failure, so no pipe is created if a buffer cannot be built.
  bool built = tessarin_gb_runtime_secure_buffer_init_copy(&pair.buffers[0], first.data(), first.size(), 0) &&
               tessarin_gb_runtime_secure_buffer_init_copy(&pair.buffers[1], second.data(), second.size(), 0);
  pair.sizes[0] = first.size();
  pair.sizes[1] = second.size();
  int descriptors[2] = {-1, -1};
  // Room for the whole stream (a sender's own pipe holds only 4 KiB on
  // Windows), so it is written before the child starts and the write end is
  // closed: the child reads to the end.
  built = built && platform::pipe_create(descriptors, 65536);
  // The write end is closed on every path, so the child reads to end of stream; after a failed
  // send, the read end is closed too and nothing is kept.
  if (built) {
    const bool sent = transfer_sav_send(transfer_sav_pipe_writer, &descriptors[1], session_id, &pair) == 0;
    transfer_sav_close(descriptors[1]);
    if (sent) {
      // A descriptor from an earlier call is closed before being replaced.
      transfer_sav_close(setup.inherited_descriptor);
      setup.inherited_descriptor = descriptors[0];
    } else {
      transfer_sav_close(descriptors[0]);
      built = false;
    }
  }
  transfer_sav_pair_clear(&pair);
  if (!built) {
    return false;
  }
  // The descriptor number is read after assignment, so the option names the read end just stored.
  setup.extra_arguments.insert(
      setup.extra_arguments.end(),
      {"--transfer-storage", storage, "--transfer-sav-session", session_id, "--transfer-sav-fd",
       std::to_string(setup.inherited_descriptor), "--remote-media-file", media_path});
  return true;
}

// Slot 3 gets no files at all; the slot 1 save is 32768 bytes plus the fixture's valid trailer.
std::string make_file_storage(const session_setup &setup, const std::string &folder) {
  const std::string storage = setup.scratch.path(folder);
  std::filesystem::create_directories(utf8_path(storage));
  gb_fixture::write(storage + "/slot1.gbc", gb_fixture::rom(0x10, 3, 0x8000, 31));
  gb_fixture::write(storage + "/slot1.sav", gb_fixture::pattern(32768, 32) + gb_fixture::valid_trailer());
  gb_fixture::write(storage + "/slot2.gbc", gb_fixture::rom(0x1B, 2, 0x8000, 33));
  gb_fixture::write(storage + "/slot2.sav", gb_fixture::pattern(8192, 34));
  gb_fixture::write(storage + "/slot4.gbc", gb_fixture::rom(0x1B, 2, 0x8000, 35));
  return storage;
}

}  // namespace session_test
