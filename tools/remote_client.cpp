/*
 * Launches the runtime frontend as a child process and drives it through files and a pipe.
 * remote_client_start derives every session path from the root, creates folders, clears files left
 * by an earlier session, writes each slot's ROM, spawns the child with the pipe's read end, then
 * sends both saves through the write end. While `running` is set, callers use
 * remote_client_write_input and remote_client_request_stop to steer the child, and
 * remote_client_poll_exit or remote_client_wait to reap it. Both reaping calls clear `running`, so
 * the child is reaped at most once.
 */
#include "tools/remote_client.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "n64_runtime/secure_memory.h"
#include "n64_runtime/transfer_sav_ipc.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/wall_clock.h"

namespace {

// 0x8000 matches ROM size code 0 written by blank_cart. 0x2000 matches its RAM code 2.
constexpr std::size_t blank_rom_size = 0x8000;
constexpr std::size_t blank_save_size = 0x2000;

// Reads in 64 KiB chunks until fread returns 0. It fails on an open error or a stream error, and
// `out` is cleared only after a successful open. An empty file yields true and an empty string.
bool read_file(const std::string &path, std::string *out) {
  std::FILE *file = platform::file_open(path.c_str(), "rb");
  if (file == nullptr) return false;
  out->clear();
  char buffer[65536];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    out->append(buffer, count);
  }
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

bool write_file(const std::string &path, const void *bytes, std::size_t size) {
  std::FILE *file = platform::file_open(path.c_str(), "wb");
  if (file == nullptr) return false;
  // The fclose result also counts, because buffered data can fail to flush at close. The file is
  // closed even when fwrite came up short.
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// A cart the Transfer Pak accepts: MBC5 with RAM and battery, 8 KiB RAM,
// a valid header checksum.
std::string blank_cart() {
  std::string rom(blank_rom_size, '\0');
  std::memcpy(&rom[0x134], "TESSARIN BLANK", 14);
  rom[0x147] = 0x1B;  // MBC5 + RAM + battery
  rom[0x148] = 0x00;  // 32 KiB ROM
  rom[0x149] = 0x02;  // 8 KiB RAM
  std::uint8_t checksum = 0;
  // Covers the 25 bytes 0x134..0x14C, subtracting each byte plus one. If all 25 were zero, 0 - 25
  // wraps to 0xE7.
  for (std::size_t i = 0x134; i <= 0x14C; ++i) {
    checksum = static_cast<std::uint8_t>(checksum - static_cast<std::uint8_t>(rom[i]) - 1);
  }
  rom[0x14D] = static_cast<char>(checksum);
  return rom;
}

bool make_dir(const std::string &path, std::string *error) {
  if (!platform::dir_create(path.c_str())) {
    *error = "cannot create folder " + path;
    return false;
  }
  return true;
}

// Big-endian: the lowest byte goes to out[7]. For example, 0x0102 gives out[6]=0x01 and
// out[7]=0x02, with the rest zero.
void store_be64(unsigned char *out, std::uint64_t value) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
}

std::string beside_me(const char *name) {
  char self[4096];
  const std::size_t length = platform::process_module_path(self, sizeof(self));
  // A length of 0, or one that fills the buffer, yields an empty path, so the name is resolved
  // against ".". Both slash kinds are treated as separators.
  const std::string path(self, length > 0 && length < sizeof(self) ? length : 0);
  const std::size_t slash = path.find_last_of("/\\");
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + name;
}

}  // namespace

// Products built with the tool are looked up beside the tool's own executable. Off Windows, the
// video and RSP plugins and the data folder come from fixed system paths.
remote_client_setup remote_client_default_setup() {
  remote_client_setup setup;
#ifdef _WIN32
  // The product's own core and the Windows Mupen64Plus plugins by the
  // standard search; --core, --video, --rsp and --data-dir name their
  // folders.
  setup.frontend = beside_me("tessarin_n64_runtime_frontend.exe");
  setup.core = "mupen64plus.dll";
  setup.input = beside_me("tessarin_standin_input.dll");
  setup.audio = beside_me("tessarin_standin_audio.dll");
  setup.video = "mupen64plus-video-rice.dll";
  setup.rsp = "mupen64plus-rsp-hle.dll";
  setup.data_dir = ".";
#else
  const std::string debian_plugins = "/usr/lib/x86_64-linux-gnu/mupen64plus/";
  setup.frontend = beside_me("tessarin_n64_runtime_frontend");
  setup.core = beside_me("libtessarin_standin_core.so");
  setup.input = beside_me("libtessarin_standin_input.so");
  setup.audio = beside_me("libtessarin_standin_audio.so");
  setup.video = debian_plugins + "mupen64plus-video-rice.so";
  setup.rsp = debian_plugins + "mupen64plus-rsp-hle.so";
  setup.data_dir = "/usr/share/games/mupen64plus";
#endif
  return setup;
}

std::string *remote_client_setup_field(remote_client_setup &setup, const std::string &option) {
  // Returns nullptr for any unlisted option, so the caller can reject it. The slot options map 1
  // and 2 onto indexes 0 and 1.
  return option == "--root"       ? &setup.root
         : option == "--rom"      ? &setup.rom
         : option == "--frontend" ? &setup.frontend
         : option == "--core"     ? &setup.core
         : option == "--video"    ? &setup.video
         : option == "--audio"    ? &setup.audio
         : option == "--input"    ? &setup.input
         : option == "--rsp"      ? &setup.rsp
         : option == "--data-dir" ? &setup.data_dir
         : option == "--cart1"    ? &setup.carts[0]
         : option == "--save1"    ? &setup.saves[0]
         : option == "--cart2"    ? &setup.carts[1]
         : option == "--save2"    ? &setup.saves[1]
                                  : nullptr;
}

std::uint64_t remote_client_utc_ms() {
  std::uint64_t now = 0;
  // 0 is returned when the platform clock fails.
  return platform::utc_now_ms(&now) ? now : 0;
}

bool remote_client_start(const remote_client_setup &setup, remote_client *client, std::string *error) {
  *client = remote_client{};
  // Every session file sits under the root. The session id carries this process's id, and the
  // receiver checks that id against the stream.
  client->root = setup.root;
  client->channel = setup.root + "/media.ipc";
  client->input_file = setup.root + "/controller.state";
  client->stop_file = setup.root + "/stop.request";
  client->screenshots = setup.root + "/screenshots";
  client->saves = setup.root + "/saves";
  client->storage = setup.root + "/storage";
  client->stdout_path = setup.root + "/runtime.out";
  client->stderr_path = setup.root + "/runtime.err";
  client->session_id = "remote-" + std::to_string(platform::process_current_id());
  const std::string config = setup.root + "/config";
  if (!make_dir(setup.root, error) || !make_dir(config, error) || !make_dir(client->screenshots, error) ||
      !make_dir(client->storage, error)) {
    return false;
  }
  // Removes only regular files, so an earlier session's channel, input record or stop request
  // cannot reach the new runtime. A missing file is not an error.
  for (const std::string *stale : {&client->channel, &client->input_file, &client->stop_file}) {
    if (platform::file_is_regular(stale->c_str(), nullptr) && !platform::file_remove(stale->c_str())) {
      *error = "cannot remove " + *stale + " left by an earlier session";
      return false;
    }
  }

  // Slot ROMs go into the storage folder; the saves only through the pipe.
  std::string saves[2];
  // A slot without a cart gets blank_cart, and one without a save gets 8 KiB of 0xFF. ROMs are
  // written to storage/slotN.gbc, while saves stay in memory until the pipe send.
  for (int slot = 0; slot < 2; ++slot) {
    std::string rom;
    if (setup.carts[slot].empty()) {
      rom = blank_cart();
    } else if (!read_file(setup.carts[slot], &rom)) {
      *error = "cannot read cart " + setup.carts[slot];
      return false;
    }
    if (setup.saves[slot].empty()) {
      saves[slot].assign(blank_save_size, '\xFF');
    } else if (!read_file(setup.saves[slot], &saves[slot])) {
      *error = "cannot read save " + setup.saves[slot];
      return false;
    }
    const std::string rom_path = client->storage + "/slot" + std::to_string(slot + 1) + ".gbc";
    if (!write_file(rom_path, rom.data(), rom.size())) {
      *error = "cannot write " + rom_path;
      return false;
    }
  }

  int pipe_ends[2] = {-1, -1};
  if (transfer_sav_pipe(pipe_ends) != 0) {
    *error = "cannot create the save pipe";
    return false;
  }
  // The child is told the read end's descriptor number, so that descriptor must survive into the
  // spawned process.
  const std::string fd_text = std::to_string(pipe_ends[0]);
  std::vector<std::string> arguments = {
      "--rom", setup.rom, "--core", setup.core, "--config-dir", config, "--data-dir", setup.data_dir,
      "--screenshot-dir", client->screenshots, "--video", setup.video, "--audio", setup.audio, "--input",
      setup.input, "--rsp", setup.rsp, "--save-dir", client->saves, "--save-name", "remote",
      "--transfer-storage", client->storage, "--transfer-sav-session", client->session_id,
      "--transfer-sav-fd", fd_text, "--remote-input-file", client->input_file, "--remote-media-file",
      client->channel, "--stop-request-file", client->stop_file};
  // A frame limit of 0 selects interactive mode; otherwise the runtime stops after that frame.
  if (setup.frame_limit == 0) {
    arguments.push_back("--interactive");
  } else {
    arguments.insert(arguments.end(), {"--frame", std::to_string(setup.frame_limit)});
  }
  arguments.insert(arguments.end(), setup.extra_arguments.begin(), setup.extra_arguments.end());
  std::vector<const char *> argv{setup.frontend.c_str()};
  for (const std::string &argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  // The child's environment is exactly setup.environment, terminated by nullptr; an empty list
  // gives it no variables.
  std::vector<const char *> envp;
  for (const std::string &entry : setup.environment) envp.push_back(entry.c_str());
  envp.push_back(nullptr);
  platform::process_redirect redirect;
  redirect.stdout_path = client->stdout_path.c_str();
  redirect.stderr_path = client->stderr_path.c_str();
  // Tied to this client: a client that dies, even by SIGKILL, takes the
  // runtime with it instead of leaving it emulating on its own.
  const bool spawned =
      platform::process_spawn_tied(setup.frontend.c_str(), argv.data(), &redirect, envp.data(), &client->child);
  // errno is saved straight after the spawn, before process_spawn_error or the closes below can
  // change it.
  const int spawn_errno = errno;
  const std::string spawn_error = spawned ? "" : platform::process_spawn_error();
  // The parent closes its read end on both outcomes; on failure the write end is closed too, so no
  // descriptor leaks.
  transfer_sav_close(pipe_ends[0]);  // the runtime holds its own copy now
  if (!spawned) {
    transfer_sav_close(pipe_ends[1]);
    *error = "cannot start the runtime " + setup.frontend + ": " + std::strerror(spawn_errno) + " (" + spawn_error + ")";
    return false;
  }
  client->running = true;

  transfer_sav_pair pair{};
  // Once one copy fails, `filled` short-circuits the remaining copies, but every size is still
  // recorded. The pair is cleared and the write end closed whether or not the send succeeded.
  bool filled = true;
  for (int slot = 0; slot < 2; ++slot) {
    filled = filled && tessarin_gb_runtime_secure_buffer_init_copy(&pair.buffers[slot], saves[slot].data(),
                                                                   saves[slot].size(), 0);
    pair.sizes[slot] = saves[slot].size();
  }
  const bool sent = filled && transfer_sav_send(transfer_sav_pipe_writer, &pipe_ends[1],
                                                client->session_id.c_str(), &pair) == 0;
  transfer_sav_pair_clear(&pair);
  transfer_sav_close(pipe_ends[1]);
  // The child is already running, so a failed send waits up to 5 s and then ends it through
  // remote_client_wait before returning false.
  if (!sent) {
    *error = "cannot send the saves to the runtime";
    platform::process_exit exit;
    bool ignored = false;
    remote_client_wait(client, 5000, &exit, &ignored);
    return false;
  }
  return true;
}

bool remote_client_write_input(const remote_client &client, std::uint32_t state, std::uint64_t now_ms) {
  // 28-byte record: magic at 0..3, 1 at bytes 4 and 8, a big-endian timestamp at 12, and the state
  // at 20, masked to its low 18 bits. It is written to a .part file and then renamed, so a reader
  // never sees a half-written record.
  std::array<unsigned char, 28> record{};
  std::memcpy(record.data(), "S64C", 4);
  record[4] = 1;
  record[8] = 1;  // the non-zero word
  store_be64(record.data() + 12, now_ms);
  store_be64(record.data() + 20, state & 0x3FFFFu);
  const std::string part = client.input_file + ".part";
  if (!write_file(part, record.data(), record.size())) return false;
  std::error_code failed;
  std::filesystem::rename(part, client.input_file, failed);
  return !failed;
}

bool remote_client_request_stop(const remote_client &client) {
  // 9 bytes: the text without its terminating zero.
  return write_file(client.stop_file, "S64STOP1\n", 9);
}

bool remote_client_poll_exit(remote_client *client, platform::process_exit *exit) {
  // A zero timeout only checks for an exit. Once the child is reaped, `running` goes false, so
  // later polls and waits return false.
  if (!client->running || !platform::process_wait_for(&client->child, 0, exit)) return false;
  client->running = false;
  return true;
}

bool remote_client_wait(remote_client *client, std::uint32_t limit_ms, platform::process_exit *exit,
                        bool *ended_by_us) {
  *ended_by_us = false;
  if (!client->running) return false;
  // On timeout, ended_by_us is set and the child is asked to terminate. It then gets 5 s more
  // before a kill and a blocking wait. False means the child was not running or the final wait
  // failed.
  if (!platform::process_wait_for(&client->child, limit_ms, exit)) {
    *ended_by_us = true;
    platform::process_terminate(&client->child);
    if (!platform::process_wait_for(&client->child, 5000, exit)) {
      platform::process_kill(&client->child);
      if (!platform::process_wait(&client->child, exit)) return false;
    }
  }
  client->running = false;
  return true;
}

std::string remote_client_see_output(const remote_client &client) {
  std::uint64_t size = 0;
  // Yields a pointer to the stderr file only when it exists and is non-empty, for appending to
  // error messages; otherwise it yields an empty string.
  if (client.stderr_path.empty() || !platform::file_is_regular(client.stderr_path.c_str(), &size) || size == 0) {
    return "";
  }
  return " (see " + client.stderr_path + ")";
}
