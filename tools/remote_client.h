// The client side of a remote N64 session, for the tools and the tests: it
// lays out a session folder, starts the runtime with the remote options,
// sends the two Transfer Pak saves over an inherited pipe, writes the
// controller-state and stop-request files, and waits for the runtime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

struct remote_client_setup {
  std::string frontend;  // the runtime program
  std::string rom;
  std::string core;
  std::string video;
  std::string audio;  // a plugin path or "dummy"
  std::string input;
  std::string rsp;
  std::string data_dir;
  std::string root;  // the session folder, created when missing
  // Carts and saves of Transfer Pak slots 1 and 2; empty: a small blank
  // cart (MBC5, 8 KiB RAM) and a blank save made in the session folder.
  std::string carts[2];
  std::string saves[2];
  // 0: an interactive run that lasts until the stop request; else a
  // frame-limited run that ends itself after this frame.
  std::uint32_t frame_limit = 0;
  std::vector<std::string> extra_arguments;
  std::vector<std::string> environment;  // "NAME=VALUE" laid over ours
};

// The usual parts of a local session: on Linux the runtime and the stand-in
// core, input and audio libraries beside the running program, Debian's rice
// video and HLE RSP plugins and data folder; on Windows the product's own
// core (mupen64plus.dll) and the Mupen64Plus plugins by the standard search,
// with the stand-in input and audio libraries. The ROM and session folder
// stay empty.
remote_client_setup remote_client_default_setup();

// The setup text an option of the client tools sets ("--root", "--rom",
// "--frontend", "--core", "--video", "--audio", "--input", "--rsp",
// "--data-dir", "--cart1", "--save1", "--cart2", "--save2"); null for any
// other option.
std::string *remote_client_setup_field(remote_client_setup &setup, const std::string &option);

struct remote_client {
  std::string root;
  std::string channel;      // the media channel the runtime creates
  std::string input_file;   // the controller-state file
  std::string stop_file;    // the stop-request file
  std::string screenshots;  // the core's screenshot folder
  std::string saves;        // the session save folder
  std::string storage;      // slot1.gbc / slot2.gbc
  std::string stdout_path;  // the runtime's standard streams
  std::string stderr_path;
  std::string session_id;
  platform::process_handle child;
  bool running = false;
};

// Starts the runtime and sends the saves. Files a previous session left in
// the folder (channel, controller state, stop request) are removed first, so
// the runtime does not stop at once and the client maps only the new
// channel. False with `error` set when anything fails; a runtime already
// started is then ended.
bool remote_client_start(const remote_client_setup &setup, remote_client *client, std::string *error);

// " (see <runtime.err>)" when the runtime wrote something there, else empty:
// a failure is never pointed at an empty file.
std::string remote_client_see_output(const remote_client &client);

// Writes the 28-byte controller-state record (state bits 0..17) stamped
// `now_ms` (UTC milliseconds) into a sibling and renames it over the file,
// so the runtime never reads half a record. Nothing is forced to the disk:
// the record is stale within a second anyway and is rewritten many times a
// second.
bool remote_client_write_input(const remote_client &client, std::uint32_t state, std::uint64_t now_ms);

// UTC milliseconds, the clock the runtime checks the state against.
std::uint64_t remote_client_utc_ms();

// Writes "S64STOP1\n" into the stop-request file.
bool remote_client_request_stop(const remote_client &client);

// True when the runtime has ended (its status then goes to `exit` and the
// client no longer counts it as running); false while it runs.
bool remote_client_poll_exit(remote_client *client, platform::process_exit *exit);

// Waits up to `limit_ms` for the runtime. One that outlives it is asked to
// end, then killed after a short grace; `ended_by_us` tells. False when it
// could not be waited for.
bool remote_client_wait(remote_client *client, std::uint32_t limit_ms, platform::process_exit *exit,
                        bool *ended_by_us);
