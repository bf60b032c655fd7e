/*
 * Tests the GB runtime's process helpers: the ".exe"-first exec with fallback, working out a
 * package root from a program path, changing to that root or its override, and the run-log switch
 * and stdio redirect. Most tests copy the gb_runtime_probe program into a scratch folder and start
 * it as a child, then compare its exit status, output and the log file it writes. Spawn tests
 * capture this process's stderr, because that is where the exec helper writes its "spawn:" trace.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gb_runtime/log_util.h"
#include "gb_runtime/process_util.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Path to the built probe program; tests copy it instead of running it in place so the package
// root and ".exe" names can be chosen.
std::string probe() { return test_env::program("gb_runtime_probe"); }

// A path as the system writes it back (GetModuleFileNameW and
// GetCurrentDirectoryW use '\\' on Windows).
std::string native(const std::string &path) { return fs::path(path).make_preferred().string(); }

// The run log as text: a log opened in text mode ends its lines with CR LF
// on Windows.
std::string read_log(const std::string &path) {
  // On Windows each CR just before an LF is dropped, so expected text can use "\n"; a CR elsewhere
  // is kept.
  std::string text = read_text_file(path);
#ifdef _WIN32
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      lines += text[i];
    }
  }
  text = lines;
#endif
  return text;
}

// The added owner permissions make the copy executable where files carry an execute right.
void install_probe(const std::string &target) {
  fs::create_directories(fs::path(target).parent_path());
  fs::copy_file(probe(), target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
}

// result is the helper's return value, error is errno read straight after the call, and log is
// what it wrote to stderr.
struct spawn_outcome {
  int result;
  int error;
  std::string log;
};

// argv[0] is always "tool" whatever the path, and the list is null-terminated as execv expects;
// errno is zeroed first so a stale value is not mistaken for the helper's error.
spawn_outcome spawn(const std::string &path, const std::vector<const char *> &arguments) {
  std::vector<const char *> argv{"tool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  errno = 0;
  const int result = tessarin_gb_runtime_execv_with_exe_fallback(path.c_str(), argv.data());
  const int error = errno;
  return {result, error, testing::internal::GetCapturedStderr()};
}

// The steps share one folder and each changes which files exist, so they must run in this order.
TEST(ExeFallback, PrefersExeAndFallsBackOnlyWhenItCannotStart) {
  scratch_dir dir;
  const std::string tool = dir.path("tool");
  const std::string exe = tool + ".exe";

  // Both exist: the ".exe" runs; arguments arrive whole.
  install_probe(exe);
  install_probe(tool);
  // "two words" checks the argument arrives as one: the probe exits 99 when argv[3] is anything
  // else.
  spawn_outcome out = spawn(tool, {"exit", "0", "two words"});
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.log, "spawn: trying " + exe + "\nspawn: " + exe + " exited status=0\n");

  // The ".exe" exits with 3: no second attempt.
  out = spawn(tool, {"exit", "3"});
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.log, "spawn: trying " + exe + "\nspawn: " + exe + " exited status=3\nspawn: " + exe +
                         " started and returned nonzero; not trying extensionless fallback\n");

  // Only "tool" exists: ".exe" fails to start, then "tool" runs.
  fs::remove(exe);
  out = spawn(tool, {"exit", "0"});
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.log, "spawn: trying " + exe + "\nspawn: " + exe + " failed: " + std::strerror(ENOENT) +
                         "\nspawn: trying " + tool + "\nspawn: " + tool + " exited status=0\n");
  out = spawn(tool, {"exit", "4"});
  EXPECT_EQ(out.result, -1);
  EXPECT_NE(out.log.find("spawn: " + tool + " exited status=4\n"), std::string::npos);

  // An ".exe" that is there but cannot run also falls back: one that is no
  // program, and (where files carry an execute right) one without it.
  dir.write("tool.exe", "not a program\n");
  fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
  out = spawn(tool, {"exit", "0"});
  EXPECT_EQ(out.result, 0) << out.log;
  EXPECT_NE(out.log.find("spawn: " + exe + " failed: "), std::string::npos) << out.log;
  EXPECT_NE(out.log.find("spawn: " + tool + " exited status=0\n"), std::string::npos) << out.log;
#ifndef _WIN32
  // Puts a real probe back, removes every permission and gives back only owner read, so starting
  // it fails with EACCES.
  install_probe(exe);
  fs::permissions(exe, fs::perms::all, fs::perm_options::remove);
  fs::permissions(exe, fs::perms::owner_read, fs::perm_options::add);
  out = spawn(tool, {"exit", "0"});
  EXPECT_EQ(out.result, 0) << out.log;
  EXPECT_NE(out.log.find("spawn: " + exe + " failed: " + std::strerror(EACCES) + "\n"), std::string::npos)
      << out.log;
  EXPECT_NE(out.log.find("spawn: " + tool + " exited status=0\n"), std::string::npos);
#endif
}

// Covers the cases where nothing runs: the error reported is the first attempt's, and a name
// already ending in ".exe" gets no fallback.
TEST(ExeFallback, FailuresKeepTheFirstErrorAndExeIsTriedAlone) {
  scratch_dir dir;
  // Neither exists: -1 with the first attempt's error.
  const std::string missing = dir.path("missing");
  spawn_outcome out = spawn(missing, {"exit", "0"});
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.error, ENOENT);
  EXPECT_NE(out.log.find("spawn: trying " + missing + "\n"), std::string::npos);

  // A path ending in ".EXE" is one attempt, even when the bare name exists.
  install_probe(dir.path("bare"));
  out = spawn(dir.path("bare.EXE"), {"exit", "0"});
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.log, "spawn: trying " + dir.path("bare.EXE") + "\nspawn: " + dir.path("bare.EXE") + " failed: " +
                         std::strerror(ENOENT) + "\n");

  // No room for the ".exe" name: nothing is tried.
  const std::string long_path(508, 'a');
  out = spawn(long_path, {"exit", "0"});
  EXPECT_EQ(out.result, -1);
  EXPECT_EQ(out.error, ENAMETOOLONG);
  EXPECT_EQ(out.log, "");
}

// Only a last folder named exactly "build", in any case, is replaced by its parent ("builds" and
// "mybuild" are not). Either separator counts, and a build folder at the top gives "/" or "C:\".
TEST(PackageRoot, BuildFolderMeansItsParent) {
  struct row {
    const char *program;
    const char *root;
  };
  const row rows[] = {
      {"C:\\pkg\\build\\menu.exe", "C:\\pkg"},  {"C:\\pkg\\bin\\menu.exe", "C:\\pkg\\bin"},
      {"C:\\pkg\\BUILD\\menu.exe", "C:\\pkg"},  {"/opt/pkg/Build/menu", "/opt/pkg"},
      {"/opt/pkg/builds/menu", "/opt/pkg/builds"}, {"/opt/pkg/mybuild/menu", "/opt/pkg/mybuild"},
      {"C:/pkg\\build/menu.exe", "C:/pkg"},     {"build\\menu.exe", "build"},
      {"/build/menu", "/"},                     {"C:\\build\\menu.exe", "C:\\"},
      {"/menu", ""},
  };
  for (const row &r : rows) {
    // Starts as "untouched" so a row expecting "" shows the function really wrote the buffer.
    char root[64] = "untouched";
    ASSERT_TRUE(tessarin_gb_runtime_package_root_of(r.program, root, sizeof(root))) << r.program;
    EXPECT_STREQ(root, r.root) << r.program;
  }
  // Eight bytes: "menu.exe" has no folder at all (EINVAL), and "/long/folder" needs 13 bytes with
  // its terminator (ENAMETOOLONG).
  char root[8];
  errno = 0;
  EXPECT_FALSE(tessarin_gb_runtime_package_root_of("menu.exe", root, sizeof(root)));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(tessarin_gb_runtime_package_root_of("/long/folder/menu", root, sizeof(root)));
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(PackageRoot, ProgramChangesToItsRootOrTheOverride) {
  scratch_dir dir;
  // Canonical so it matches the probe's current_path output; generic_string keeps '/' on every
  // platform.
  const std::string package = fs::canonical(dir.root()).generic_string() + "/pkg";
  install_probe(package + "/Build/menu");
  install_probe(package + "/bin/menu");

  program_result run = run_program(package + "/Build/menu", {"chdir"});
  EXPECT_EQ(run.out, "result=0\ncwd=" + package + "\n");
  EXPECT_EQ(run.err, "cwd: package root '" + native(package) + "' result=0\n");

  // An empty override is ignored.
  run = run_program(package + "/bin/menu", {"chdir"}, {"GB_RUNTIME_PACKAGE_ROOT="});
  EXPECT_EQ(run.out, "result=0\ncwd=" + package + "/bin\n");

  run = run_program(package + "/bin/menu", {"chdir"}, {"GB_RUNTIME_PACKAGE_ROOT=" + package + "/Build"});
  EXPECT_EQ(run.out, "result=0\ncwd=" + package + "/Build\n");
  EXPECT_EQ(run.err, "cwd: package root override '" + package + "/Build' result=0\n");

  // The override folder does not exist: the call returns -1 and the child keeps the working
  // directory it inherited from this test.
  run = run_program(package + "/bin/menu", {"chdir"}, {"GB_RUNTIME_PACKAGE_ROOT=" + package + "/none"});
  EXPECT_EQ(run.out, "result=-1\ncwd=" + fs::current_path().generic_string() + "\n");
  EXPECT_EQ(run.err, "cwd: package root override '" + package + "/none' result=-1\n");
}

// Writes the text to a scratch file and hands the open FILE* to the settings reader.
bool settings_enable(const std::string &content) {
  scratch_dir dir;
  std::FILE *file = std::fopen(dir.write("log.conf", content).c_str(), "r");
  const bool enabled = tessarin_gb_runtime_log_settings_read(file);
  std::fclose(file);
  return enabled;
}

TEST(LogSwitch, SettingsFileRules) {
  struct row {
    std::string content;
    bool enabled;
  };
  // Keys "enabled" and "log" match only in lower case. The last line with a recognised key
  // decides, and text after the value, even a comment, makes it not enabling.
  const row rows[] = {
      {"enabled=yes\n", true},
      {"log = 1\n", true},
      {"  \tlog\t=\tON \r\n", true},
      {"Enabled=1\n", false},
      {"# enabled=1\n", false},
      {"enabled=1\nlog=no\n", false},
      {"log=no\nenabled=TRUE", true},
      {"enabled=On\n", false},
      {"enabled 1\nenabled=\n", false},
      {"other=1\n", false},
      {"enabled=1\nother=0\n\n#\n", true},
      // The tail of a line longer than 127 characters is read as a line of its own.
      {std::string(120, ' ') + "#comment\nenabled=1\n", true},
      {std::string(127, 'x') + "log=1\n", true},
      {"enabled=1 # comment\n", false},
  };
  for (const row &r : rows) {
    EXPECT_EQ(settings_enable(r.content), r.enabled) << r.content;
  }
  // The value check alone ignores case ("YES") and treats "0" and an empty value as off.
  EXPECT_TRUE(tessarin_gb_runtime_log_value_is_enabled("YES"));
  EXPECT_FALSE(tessarin_gb_runtime_log_value_is_enabled("0"));
  EXPECT_FALSE(tessarin_gb_runtime_log_value_is_enabled(""));
}

struct log_run {
  bool enabled;
  std::string log;
  program_result run;
};

// An empty settings text writes no config file. The package root override points the probe at the
// scratch folder, so config and gb_runtime.log are both there. Exit 10 means logging was enabled
// and 11 means it was not.
log_run run_log_probe(const std::string &settings, const std::vector<std::string> &environment) {
  scratch_dir dir;
  if (!settings.empty()) {
    fs::create_directories(dir.path("config"));
    dir.write("config/gb_runtime_log.conf", settings);
  }
  std::vector<std::string> env = environment;
  env.push_back("GB_RUNTIME_PACKAGE_ROOT=" + dir.root());
  log_run result;
  result.run = run_program(probe(), {"log", "menu"}, env);
  result.enabled = result.run.exit_code == 10;
  EXPECT_TRUE(result.run.exit_code == 10 || result.run.exit_code == 11) << result.run.err;
  result.log = read_log(dir.path("gb_runtime.log"));
  return result;
}

// An enabling environment value wins, but one that does not enable (like "0" or "On") leaves the
// file to decide: "0" with "enabled=yes" is still on, and no setting at all is off.
TEST(LogSwitch, EnvironmentDecidesBeforeTheFile) {
  EXPECT_TRUE(run_log_probe("enabled=yes\n", {"TESSARIN_EMULATOR_GB_RUNTIME_LOG_ENABLED=0"}).enabled);
  EXPECT_TRUE(run_log_probe("", {"TESSARIN_EMULATOR_GB_RUNTIME_LOG_ENABLED=1"}).enabled);
  EXPECT_FALSE(run_log_probe("enabled=no\n", {"TESSARIN_EMULATOR_GB_RUNTIME_LOG_ENABLED=On"}).enabled);
  EXPECT_FALSE(run_log_probe("", {}).enabled);
}

// The probe redirects twice, once with "menu" and once with "second"; a single header shows the
// second call changes nothing.
TEST(LogRedirect, AppendsBothStreamsAfterOneHeader) {
  log_run first = run_log_probe("log=1\n", {});
  ASSERT_TRUE(first.enabled);
  // Before the redirect the package-root line goes to the real stderr.
  EXPECT_NE(first.run.err.find("cwd: package root override"), std::string::npos);
  EXPECT_EQ(first.run.out, "");
  const std::string &log = first.log;
  // rfind at position 0 is a starts-with check.
  ASSERT_EQ(log.rfind("\n=== GB Runtime menu start ", 0), 0u) << log;
  // Searching from 5 skips the first header, so any hit is a second one.
  EXPECT_EQ(log.find("=== GB Runtime", 5), std::string::npos) << "one header only: " << log;
  EXPECT_NE(log.find(" ===\ncwd: "), std::string::npos);
  EXPECT_NE(log.find("probe stdout line\n"), std::string::npos);
  EXPECT_NE(log.find("probe stderr line\n"), std::string::npos);
  // "YYYY-MM-DD HH:MM:SS" between "start " and " ===".
  const std::size_t start = log.find("start ") + 6;
  EXPECT_EQ(log.find(" ===", start) - start, 19u) << log;

  // Streams already prepared by a parent: nothing is reopened, the header
  // goes to the inherited stderr.
  log_run ready = run_log_probe("log=1\n", {"TESSARIN_EMULATOR_GB_RUNTIME_LOG_STDIO_READY=yes"});
  EXPECT_EQ(ready.log, "");
  EXPECT_NE(ready.run.err.find("\n=== GB Runtime menu start "), std::string::npos);
  EXPECT_NE(ready.run.out.find("probe stdout line"), std::string::npos);

  // Logging off: no file, streams untouched.
  log_run off = run_log_probe("log=0\n", {});
  EXPECT_EQ(off.log, "");
  EXPECT_EQ(off.run.out, "probe stdout line\n");
}

// With no name argument the probe writes "process" in the header; the earlier content stays,
// followed by a blank line and the new header.
TEST(LogRedirect, AppendsToAnExistingLog) {
  scratch_dir dir;
  fs::create_directories(dir.path("config"));
  dir.write("config/gb_runtime_log.conf", "enabled=1\n");
  dir.write("gb_runtime.log", "earlier run\n");
  const program_result run =
      run_program(probe(), {"log"}, {"GB_RUNTIME_PACKAGE_ROOT=" + dir.root()});
  EXPECT_EQ(run.exit_code, 10);
  const std::string log = read_log(dir.path("gb_runtime.log"));
  EXPECT_EQ(log.rfind("earlier run\n\n=== GB Runtime process start ", 0), 0u) << log;
  EXPECT_NE(log.find("\ncwd: " + native(dir.root()) + "\n"), std::string::npos) << log;
}

}  // namespace
