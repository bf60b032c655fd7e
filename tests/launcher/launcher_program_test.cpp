// The launcher program in a scratch release folder, starting a fake client
// that reports the command line, working folder and environment it got.
// The launcher's own path decides the release folder, so every test copies
// it (and the fake client) into a fresh one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const std::string sep = "\\";
const std::string path_prefix = "dll;client;runtimes\\gb";
const std::string path_list_separator = ";";
const std::string exe_suffix = ".exe";
const std::string dual_server = "runtimes\\gb\\tessarin_gb_runtime_dual_server.exe";
const std::string fixed_host = "runtimes\\gb\\tessarin_gb_runtime_fixed_host.exe";
const std::string mobile_runtime = "runtimes\\gb\\tessarin_gb_runtime_mobile_runtime.exe";
const std::string n64_home = "runtimes\\n64";
#else
const std::string sep = "/";
const std::string path_prefix = "dll:client:runtimes/gb";
const std::string path_list_separator = ":";
const std::string exe_suffix;
const std::string dual_server = "runtimes/gb/tessarin_gb_runtime_dual_server";
const std::string fixed_host = "runtimes/gb/tessarin_gb_runtime_fixed_host";
const std::string mobile_runtime = "runtimes/gb/tessarin_gb_runtime_mobile_runtime";
const std::string n64_home = "runtimes/n64";
#endif

constexpr unsigned run_limit_ms = 60000;

std::string utf8_of(const fs::path &path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The path as the launcher spells it (backslashes on Windows).
std::string native(fs::path path) { return utf8_of(path.make_preferred()); }

std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

using report = std::map<std::string, std::string>;

report parse_report(const std::string &text) {
  report lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) lines[line.substr(0, equals)] = line.substr(equals + 1);
    start = end + 1;
  }
  return lines;
}

// A release folder in a scratch folder: "Tessarin Release" (a blank in the
// launcher's own path), or a deep one whose path has exactly `length`
// characters.
class release_folder {
 public:
  explicit release_folder(std::size_t length = 0, const fs::path &name = "Tessarin Release") {
    fs::path folder = scratch_.root();
    if (length == 0) {
      folder /= name;
    } else {
      std::size_t remaining = length - scratch_.root().size();
      while (remaining > 0) {
        std::size_t piece = remaining - 1 < 100 ? remaining - 1 : 100;
        if (remaining - 1 - piece == 1) --piece;  // never leave room for a separator alone
        folder /= std::string(piece, 'd');
        remaining -= piece + 1;
      }
    }
    fs::create_directories(folder);
    root_ = folder;
  }

  ~release_folder() {
    // The tree is renamed short first: Windows removes nothing deeper than
    // 260 characters by name. A client that just wrote its report may still
    // be running from it for a moment.
    const fs::path top = fs::path(scratch_.root()) / *root_.lexically_relative(scratch_.root()).begin();
    const fs::path gone = fs::path(scratch_.root()) / "gone";
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::error_code ignored;
      fs::rename(top, gone, ignored);
      fs::remove_all(gone, ignored);
      if (!fs::exists(top, ignored) && !fs::exists(gone, ignored)) break;
      platform::sleep_ms(100);
    }
  }

  release_folder(const release_folder &) = delete;
  release_folder &operator=(const release_folder &) = delete;

  const fs::path &root() const { return root_; }
  std::string native_root() const { return native(root_); }
  fs::path client_path() const { return root_ / "client" / ("tessarin_client" + exe_suffix); }
  fs::path report_path() const { return root_ / "client" / "client_report.txt"; }
  std::string message_path() const { return scratch_.path("message.txt"); }
  std::string scratch_path(const std::string &name) const { return scratch_.path(name); }

  void install_launcher(const std::string &name = "tessarin_launcher" + exe_suffix) {
    launcher_ = root_ / name;
    copy_program(test_env::program("tessarin_launcher"), launcher_);
  }

  void install_client() {
    fs::create_directories(root_ / "client");
    copy_program(test_env::program("launcher_fake_client"), client_path());
  }

  // Runs the installed launcher, by its full path or by its bare name from
  // inside the release folder; failure texts go to message_path(). The run's
  // output files stay until the folder goes: on Wine the client holds them.
  program_result run(const std::vector<std::string> &arguments, std::vector<std::string> environment = {},
                     bool from_inside = false) {
    environment.push_back("TESSARIN_LAUNCHER_MESSAGE_FILE=" + message_path());
    if (!from_inside) {
      runs_.push_back(std::make_unique<background_program>(utf8_of(launcher_), arguments, environment));
    } else {
      // Through the wide-character calls: the folder's name need not fit the
      // ANSI code page.
      const fs::path previous = fs::current_path();
      fs::current_path(root_);
      runs_.push_back(std::make_unique<background_program>(utf8_of(launcher_.filename()), arguments, environment));
      fs::current_path(previous);
    }
    return runs_.back()->finish(run_limit_ms);
  }

  // The failure text the launcher showed; empty when it showed none.
  std::string message() const { return read_text_file(message_path()); }

  // The fake client's report once it can be read whole; empty when it did
  // not come. Under Wine the name appears a moment before the file can be
  // opened (the renaming process still holds it), so the name alone is not
  // enough: the report ends with the variables, after "cwd".
  report wait_for_report() const {
    const std::uint64_t end = platform::ticks_ms() + run_limit_ms;
    for (;;) {
      report got = parse_report(read_file(report_path()));
      if (got.count("cwd") != 0 || platform::ticks_ms() >= end) return got;
      platform::sleep_ms(20);
    }
  }

  bool has_folder(const char *name) const { return fs::is_directory(root_ / name); }

 private:
  static void copy_program(const std::string &from, const fs::path &to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
  }

  scratch_dir scratch_;
  std::vector<std::unique_ptr<background_program>> runs_;
  fs::path root_;
  fs::path launcher_;
};

// The client's own name in its report: the whole command line on Windows,
// argv[0] elsewhere; and the arguments after it.
void expect_client_started_with(const report &got, const release_folder &release,
                                const std::vector<std::string> &arguments, const std::string &windows_tail) {
  const std::string client = native(release.client_path());
#ifdef _WIN32
  (void)arguments;
  EXPECT_EQ(got.count("command_line"), 1u);
  EXPECT_EQ(got.count("command_line") ? got.at("command_line") : "",
            "\"" + client + "\"" + (windows_tail.empty() ? "" : " " + windows_tail));
#else
  (void)windows_tail;
  std::vector<std::string> argv;
  for (std::size_t i = 0; got.count("arg" + std::to_string(i)) != 0; ++i) {
    argv.push_back(got.at("arg" + std::to_string(i)));
  }
  std::vector<std::string> expected{client};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(argv, expected);
#endif
}

std::string value_of(const report &got, const std::string &key) {
  return got.count(key) != 0 ? got.at(key) : "<" + key + " not reported>";
}

// Takes a variable out of the test's own environment (and so out of the
// launcher's) for one scope.
class variable_removed {
 public:
  explicit variable_removed(const char *name) : name_(name) {
    const char *value = platform::environment_get(name);
    had_ = value != nullptr;
    if (had_) saved_ = value;
    platform::environment_set(name, nullptr);
  }
  ~variable_removed() {
    if (had_) platform::environment_set(name_, saved_.c_str());
  }
  variable_removed(const variable_removed &) = delete;
  variable_removed &operator=(const variable_removed &) = delete;

 private:
  const char *name_;
  bool had_ = false;
  std::string saved_;
};

TEST(LauncherProgram, PreparesTheReleaseFolderAndEnvironmentAndStartsTheClient) {
  release_folder release;
  release.install_launcher();
  release.install_client();
  const char *own_path = platform::environment_get("PATH");
  ASSERT_NE(own_path, nullptr) << "the test needs a PATH to extend";
  const std::string old_path = own_path;

  const program_result run = release.run({}, {"TESSARIN_EMULATOR_N64_RUNTIME_HOME=stale", "SSL_CERT_FILE=before"});
  ASSERT_TRUE(run.exited && run.exit_code == 0) << describe_run(run) << "\nmessage: " << release.message();
  EXPECT_EQ(release.message(), "");

  const report got = release.wait_for_report();
  ASSERT_FALSE(got.empty()) << "the client did not report";
  expect_client_started_with(got, release, {}, "");
  EXPECT_EQ(value_of(got, "cwd"), release.native_root());
  EXPECT_EQ(value_of(got, "PATH"), path_prefix + path_list_separator + old_path);
  EXPECT_EQ(value_of(got, "TESSARIN_EMULATOR_GB_RUNTIME_DUAL_SERVER"), dual_server);
  EXPECT_EQ(value_of(got, "TESSARIN_EMULATOR_GB_RUNTIME_FIXED_HOST_RUNTIME"), fixed_host);
  EXPECT_EQ(value_of(got, "TESSARIN_EMULATOR_GB_RUNTIME_MOBILE_RUNTIME"), mobile_runtime);
  EXPECT_EQ(value_of(got, "TESSARIN_EMULATOR_N64_RUNTIME_HOME"), n64_home);
  EXPECT_EQ(value_of(got, "SSL_CERT_FILE"), "before");
  for (const char *folder : {"roms", "config", "export"}) {
    EXPECT_TRUE(release.has_folder(folder)) << folder;
  }
}

TEST(LauncherProgram, PassesItsArgumentsOnUnchanged) {
  release_folder release;
  release.install_launcher();
  release.install_client();
  const std::vector<std::string> arguments{"--profile", "two words"};
  const program_result run = release.run(arguments);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << describe_run(run) << "\nmessage: " << release.message();
  const report got = release.wait_for_report();
  ASSERT_FALSE(got.empty()) << "the client did not report";
  // On Windows the launcher's own command line is `"<launcher>" --profile
  // "two words"`; the client gets the text after the launcher's name.
  expect_client_started_with(got, release, arguments, "--profile \"two words\"");
}

TEST(LauncherProgram, UnsetPathBecomesThePrefixAlone) {
  release_folder release;
  release.install_launcher();
  release.install_client();
  program_result run;
  {
    variable_removed no_path("PATH");
    run = release.run({});
  }
  ASSERT_TRUE(run.exited && run.exit_code == 0) << describe_run(run) << "\nmessage: " << release.message();
  const report got = release.wait_for_report();
  ASSERT_FALSE(got.empty()) << "the client did not report";
  EXPECT_EQ(value_of(got, "PATH"), path_prefix);
}

TEST(LauncherProgram, CertificateVariableNamesTheBundleOnlyWhenItIsAFile) {
  enum class bundle { absent, file, folder };
  for (const bundle kind : {bundle::absent, bundle::file, bundle::folder}) {
    SCOPED_TRACE(kind == bundle::absent ? "absent" : kind == bundle::file ? "file" : "folder");
    release_folder release;
    release.install_launcher();
    release.install_client();
    if (kind == bundle::file) {
      fs::create_directories(release.root() / "ssl");
      write_file(release.root() / "ssl" / "cert.pem", "bundle\n");
    } else if (kind == bundle::folder) {
      fs::create_directories(release.root() / "ssl" / "cert.pem");
    }
    const program_result run = release.run({}, {"SSL_CERT_FILE=before"});
    ASSERT_TRUE(run.exited && run.exit_code == 0) << describe_run(run) << "\nmessage: " << release.message();
    const report got = release.wait_for_report();
    ASSERT_FALSE(got.empty()) << "the client did not report";
    EXPECT_EQ(value_of(got, "SSL_CERT_FILE"),
              kind == bundle::file ? release.native_root() + sep + "ssl" + sep + "cert.pem" : "before");
  }
}

TEST(LauncherProgram, LeavesWhatAlreadyStandsInPlaceOfTheFolders) {
  release_folder release;
  release.install_launcher();
  release.install_client();
  write_file(release.root() / "roms", "a file where the folder would go");
  fs::create_directories(release.root() / "config");
  write_file(release.root() / "config" / "kept.conf", "kept");
  const program_result run = release.run({});
  ASSERT_TRUE(run.exited && run.exit_code == 0) << describe_run(run) << "\nmessage: " << release.message();
  EXPECT_FALSE(release.wait_for_report().empty()) << "the client did not report";
  EXPECT_EQ(read_file(release.root() / "roms"), "a file where the folder would go");
  EXPECT_EQ(read_file(release.root() / "config" / "kept.conf"), "kept");
  EXPECT_TRUE(release.has_folder("export"));
}

TEST(LauncherProgram, DoesNotWaitForTheClientNorLookAtItsExit) {
  release_folder release;
  release.install_launcher();
  release.install_client();
  const std::string hold = release.scratch_path("release-the-client");
  const program_result run =
      release.run({}, {"TESSARIN_TEST_CLIENT_HOLD=" + hold, "TESSARIN_TEST_CLIENT_EXIT=7"});
  const bool reported_early = fs::exists(release.report_path());
  write_file(hold, "");
  ASSERT_TRUE(run.exited && run.exit_code == 0) << describe_run(run) << "\nmessage: " << release.message();
  EXPECT_FALSE(reported_early) << "the launcher ended only after the client";
  EXPECT_FALSE(release.wait_for_report().empty()) << "the client did not report";
}

TEST(LauncherProgram, ShowsOneMessageAndFailsWhenTheClientCannotBeStarted) {
  enum class client { missing, folder, not_a_program };
  struct failure_case {
    const char *what;
    client setup;
    const char *message;
  };
  const failure_case cases[] = {
      {"client missing", client::missing, "The client runtime was not found."},
      {"client is a folder", client::folder, "The client runtime was not found."},
      {"client is not a program", client::not_a_program, "Failed to start TESSARIN EMULATOR."},
  };
  for (const failure_case &c : cases) {
    SCOPED_TRACE(c.what);
    release_folder release;
    release.install_launcher();
    if (c.setup == client::folder) {
      fs::create_directories(release.client_path());
    } else if (c.setup == client::not_a_program) {
      fs::create_directories(release.root() / "client");
      write_file(release.client_path(), "not a program\n");
    }
    const program_result run = release.run({"--profile"});
    EXPECT_TRUE(run.exited && run.exit_code == 1) << describe_run(run);
    EXPECT_EQ(release.message(), c.message);
    // The folders come before the client is looked for.
    EXPECT_TRUE(release.has_folder("roms") && release.has_folder("config") && release.has_folder("export"));
  }
}

TEST(LauncherProgram, WorksFromAFolderNamedOutsideTheAnsiCodePage) {
  release_folder release(0, fs::path(u8"Tessarin \u0394 \u30ea\u30ea\u30fc\u30b9"));
  release.install_launcher();
  release.install_client();
  const program_result run = release.run({}, {}, true);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << describe_run(run) << "\nmessage: " << release.message();
  const report got = release.wait_for_report();
  ASSERT_FALSE(got.empty()) << "the client did not report";
  expect_client_started_with(got, release, {}, "");
  EXPECT_EQ(value_of(got, "cwd"), release.native_root());
  EXPECT_TRUE(release.has_folder("roms") && release.has_folder("config") && release.has_folder("export"));
}

#ifndef _WIN32
TEST(LauncherProgram, WritesTheMessageToStandardErrorWhereThereIsNoMessageBox) {
  release_folder release;
  release.install_launcher();
  const program_result run =
      run_program_bounded(utf8_of(release.root() / "tessarin_launcher"), {}, {}, run_limit_ms);
  EXPECT_TRUE(run.exited && run.exit_code == 1) << describe_run(run);
  EXPECT_EQ(run.err, "TESSARIN EMULATOR: The client runtime was not found.\n");
}
#endif

TEST(LauncherProgram, PathsOf260CharactersOrMoreCannotBeFormed) {
  struct deep_case {
    std::size_t folder_length;
    const char *launcher_name;
    int exit_code;
    const char *message;
    bool roms, config, export_;
    bool started;
  };
  const std::string launcher_name = "tessarin_launcher" + exe_suffix;
  const std::size_t client_length = std::string(sep + "client" + sep + "tessarin_client" + exe_suffix).size();
  const deep_case cases[] = {
      // The client's path has 259 characters, then 260.
      {259 - client_length, launcher_name.c_str(), 0, "", true, true, true, true},
      {260 - client_length, launcher_name.c_str(), 1, "The client runtime was not found.", true, true, true, false},
      // "roms" 258 and 259 characters, "config" and "export" 260 and more.
      {253, "l.x", 1, "The client runtime was not found.", true, false, false, false},
      {254, "l.x", 1, "The client runtime was not found.", true, false, false, false},
      // Nothing fits; the launcher's own path still has 259 characters.
      {255, "l.x", 1, "The client runtime was not found.", false, false, false, false},
      // The launcher's own path has 260 characters.
      {255, "l.ex", 1, "Failed to locate the launcher.", false, false, false, false},
  };
  for (const deep_case &c : cases) {
    SCOPED_TRACE("release folder of " + std::to_string(c.folder_length) + " characters, launcher " +
                 c.launcher_name);
    release_folder release(c.folder_length);
    ASSERT_EQ(release.native_root().size(), c.folder_length);
    release.install_launcher(c.launcher_name);
    release.install_client();
    // Started by its bare name from inside: Windows starts no program by a
    // full path of 260 characters or more.
    const program_result run = release.run({}, {}, true);
    EXPECT_TRUE(run.exited && run.exit_code == c.exit_code) << describe_run(run);
    EXPECT_EQ(release.message(), c.message);
    EXPECT_EQ(release.has_folder("roms"), c.roms);
    EXPECT_EQ(release.has_folder("config"), c.config);
    EXPECT_EQ(release.has_folder("export"), c.export_);
    if (c.started) {
      EXPECT_FALSE(release.wait_for_report().empty()) << "the client did not report";
    }
  }
}

}  // namespace
