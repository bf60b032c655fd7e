// Teardown read from the fakes' call log: detachments before any plugin
// shutdown, then ROM_CLOSE, ConfigSaveFile and CoreShutdown, undoing exactly
// what start-up completed when it stopped at different points. Also the
// Transfer Pak saves after a run: merged back after a clean one, left as
// they were when the merge cannot be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <string>
#include <vector>

#include "tests/n64_session/session_harness.h"
#include "tests/transfer_pak/gb_fixture.h"

namespace session_test {
namespace {

// Prefixes the fakes' call log is filtered by. Attachments are kept in the filter so each expected
// list shows detachments undoing them in reverse order: attached 2, 3, 4, 1, detached 1, 4, 3, 2.
// "CoreDoCommand 2" is the ROM_CLOSE of teardown.
const std::vector<std::string> teardown_calls = {"CoreAttachPlugin",     "CoreDetachPlugin",     "Video PluginShutdown",
                                                 "Audio PluginShutdown", "Input PluginShutdown", "RSP PluginShutdown",
                                                 "CoreDoCommand 2",      "ConfigSaveFile",       "CoreShutdown"};

// One point where start-up stops: `prepare` injects the failure into a fresh setup, `exit_code` is
// what the runtime must return, and `expected` is the whole filtered sequence, so an extra or a
// missing call fails the case as surely as a misordered one.
struct teardown_case {
  const char *name;
  void (*prepare)(session_setup &);
  int exit_code;
  std::vector<std::string> expected;  // the teardown_calls lines of the log
};

TEST(SessionTeardown, UndoesExactlyWhatStartUpCompleted) {
  // Shutdown order for cases where all four plugins started: RSP first, Video last, and only after
  // every detachment.
  const std::vector<std::string> all_plugins_shut_down = {"RSP PluginShutdown", "Input PluginShutdown",
                                                          "Audio PluginShutdown", "Video PluginShutdown"};
  // `a` is taken by value, so each join builds a new list and leaves the shared pieces as they
  // were for the next case.
  const auto join = [](std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Worked example of the first case: ports 2 and 3 attach, 4 fails, so only 3 then 2 are
  // detached, yet all four started plugins still shut down, and exit is 8. The empty ROM (exit 5)
  // leaves only ConfigSaveFile and CoreShutdown: no plugin started and no ROM was opened. A failed
  // RSP start leaves RSP out of the shutdowns. The dummy audio is attached as null and still
  // detached, but has no shutdown of its own.
  const std::vector<teardown_case> cases = {
      {"attachment of the input plugin fails",
       [](session_setup &s) { s.environment.push_back("FAKE_FAIL=CoreAttachPlugin 4"); }, 8,
       join({"CoreAttachPlugin 2 set", "CoreAttachPlugin 3 set", "CoreAttachPlugin 4 set -> fail", "CoreDetachPlugin 3",
             "CoreDetachPlugin 2"},
            join(all_plugins_shut_down, {"CoreDoCommand 2", "ConfigSaveFile", "CoreShutdown"}))},
      {"configuring port 3 fails",
       [](session_setup &s) { s.environment.push_back("FAKE_FAIL=ConfigOpenSection Input-SDL-Control3"); }, 8,
       join(all_plugins_shut_down, {"CoreDoCommand 2", "ConfigSaveFile", "CoreShutdown"})},
      {"empty ROM",
       [](session_setup &s) { s.rom = s.scratch.write("empty.z64", ""); },
       5,
       {"ConfigSaveFile", "CoreShutdown"}},
      {"RSP plugin fails to start",
       [](session_setup &s) { s.environment.push_back("FAKE_FAIL=RSP PluginStartup"); },
       7,
       {"Input PluginShutdown", "Audio PluginShutdown", "Video PluginShutdown", "CoreDoCommand 2", "ConfigSaveFile",
        "CoreShutdown"}},
      {"EXECUTE fails", [](session_setup &s) { s.environment.push_back("FAKE_FAIL=CoreDoCommand 5"); }, 11,
       join({"CoreAttachPlugin 2 set", "CoreAttachPlugin 3 set", "CoreAttachPlugin 4 set", "CoreAttachPlugin 1 set",
             "CoreDetachPlugin 1", "CoreDetachPlugin 4", "CoreDetachPlugin 3", "CoreDetachPlugin 2"},
            join(all_plugins_shut_down, {"CoreDoCommand 2", "ConfigSaveFile", "CoreShutdown"}))},
      {"audio placeholder in a whole run",
       [](session_setup &s) { s.audio = "dummy"; },
       0,
       {"CoreAttachPlugin 2 set", "CoreAttachPlugin 3 null", "CoreAttachPlugin 4 set", "CoreAttachPlugin 1 set",
        "CoreDetachPlugin 1", "CoreDetachPlugin 4", "CoreDetachPlugin 3", "CoreDetachPlugin 2", "RSP PluginShutdown",
        "Input PluginShutdown", "Video PluginShutdown", "CoreDoCommand 2", "ConfigSaveFile", "CoreShutdown"}},
  };
  for (const teardown_case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh setup per case, so one case's injected failure never reaches the next.
    session_setup setup;
    c.prepare(setup);
    const program_result result = setup.run();
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timed_out) << describe_run(result);
    EXPECT_EQ(result.exit_code, c.exit_code) << describe_run(result);
    EXPECT_EQ(sanitizer_report(result.err), "") << result.err;
    const std::vector<std::string> log = setup.log();
    // Exact equality: the filtered calls must match in content and in order.
    EXPECT_EQ(calls_of(log, teardown_calls), c.expected) << testing::PrintToString(log);
    // The checker's own rules are applied on top of the exact list, so a wrong expected list
    // cannot hide a bad teardown.
    EXPECT_EQ(teardown_faults(log), "");
  }
}

// When port 3's section fails to open, ports 1 and 2 keep every parameter already written, and
// port 4 is never opened or written; the run still ends with exit 8, the same as a failed
// attachment.
TEST(SessionTeardown, PortsBeforeTheFailingOneStayWritten) {
  session_setup setup;
  setup.environment.push_back("FAKE_FAIL=ConfigOpenSection Input-SDL-Control3");
  const program_result result = setup.run();
  ASSERT_FALSE(result.timed_out) << describe_run(result);
  EXPECT_EQ(result.exit_code, 8);
  // The filter includes port 4's setters and not port 3's: a port 3 setter cannot follow a failed
  // open, while any port 4 call would show the runtime went on past the failure.
  const std::vector<std::string> ports =
      calls_of(setup.log(), {"ConfigOpenSection Input-SDL-Control1", "ConfigOpenSection Input-SDL-Control2",
                             "ConfigOpenSection Input-SDL-Control3", "ConfigOpenSection Input-SDL-Control4",
                             "ConfigSetParameter Input-SDL-Control1", "ConfigSetParameter Input-SDL-Control2",
                             "ConfigSetParameter Input-SDL-Control4"});
  EXPECT_EQ(ports,
            (std::vector<std::string>{
                "ConfigOpenSection Input-SDL-Control1", "ConfigSetParameter Input-SDL-Control1 mode i:2",
                "ConfigSetParameter Input-SDL-Control1 device i:-1", "ConfigSetParameter Input-SDL-Control1 name s:",
                "ConfigSetParameter Input-SDL-Control1 plugged b:1", "ConfigOpenSection Input-SDL-Control2",
                "ConfigSetParameter Input-SDL-Control2 mode i:2", "ConfigSetParameter Input-SDL-Control2 device i:-1",
                "ConfigSetParameter Input-SDL-Control2 name s:", "ConfigSetParameter Input-SDL-Control2 plugged b:1",
                "ConfigOpenSection Input-SDL-Control3 -> fail"}));
}

// The checker the teardown tests rely on sees each kind of wrong teardown.
TEST(SessionTeardown, CheckerReportsWrongTeardowns) {
  // A minimal started log: core and ROM up, two plugins started, plugin 2 then 1 attached, so a
  // right teardown detaches 1 then 2.
  const std::vector<std::string> started = {
      "CoreStartup 0x20001 c d Core",  "CoreDoCommand 1 8192 80371240", "Video PluginStartup Video core=ok",
      "RSP PluginStartup RSP core=ok", "CoreAttachPlugin 2 set",        "CoreAttachPlugin 1 set"};
  // Copies `started` and appends one teardown tail, so every variant shares the same start.
  const auto with = [&started](const std::vector<std::string> &tail) {
    std::vector<std::string> log = started;
    log.insert(log.end(), tail.begin(), tail.end());
    return log;
  };
  // Detachments in reverse, then plugin shutdowns, ROM_CLOSE, ConfigSaveFile, CoreShutdown: the
  // one order the checker must accept.
  const std::vector<std::string> right = {"CoreDetachPlugin 1",   "CoreDetachPlugin 2", "RSP PluginShutdown",
                                          "Video PluginShutdown", "CoreDoCommand 2",    "ConfigSaveFile",
                                          "CoreShutdown"};
  EXPECT_EQ(teardown_faults(with(right)), "");
  // Each tail breaks a single rule: a shutdown between detachments, detachments in attach order, a
  // started plugin never shut down, a detachment never attached, no ROM_CLOSE, ROM_CLOSE before
  // the shutdowns, CoreShutdown before ConfigSaveFile.
  const std::vector<std::vector<std::string>> wrong = {
      {"CoreDetachPlugin 1", "RSP PluginShutdown", "CoreDetachPlugin 2", "Video PluginShutdown", "CoreDoCommand 2",
       "ConfigSaveFile", "CoreShutdown"},
      {"CoreDetachPlugin 2", "CoreDetachPlugin 1", "RSP PluginShutdown", "Video PluginShutdown", "CoreDoCommand 2",
       "ConfigSaveFile", "CoreShutdown"},
      {"CoreDetachPlugin 1", "CoreDetachPlugin 2", "Video PluginShutdown", "CoreDoCommand 2", "ConfigSaveFile",
       "CoreShutdown"},
      {"CoreDetachPlugin 1", "CoreDetachPlugin 2", "CoreDetachPlugin 3", "RSP PluginShutdown", "Video PluginShutdown",
       "CoreDoCommand 2", "ConfigSaveFile", "CoreShutdown"},
      {"CoreDetachPlugin 1", "CoreDetachPlugin 2", "RSP PluginShutdown", "Video PluginShutdown", "ConfigSaveFile",
       "CoreShutdown"},
      {"CoreDetachPlugin 1", "CoreDetachPlugin 2", "CoreDoCommand 2", "RSP PluginShutdown", "Video PluginShutdown",
       "ConfigSaveFile", "CoreShutdown"},
      {"CoreDetachPlugin 1", "CoreDetachPlugin 2", "RSP PluginShutdown", "Video PluginShutdown", "CoreDoCommand 2",
       "CoreShutdown", "ConfigSaveFile"},
  };
  for (const std::vector<std::string> &tail : wrong) {
    EXPECT_NE(teardown_faults(with(tail)), "") << testing::PrintToString(tail);
  }
  // Teardown calls logged after a CoreStartup that failed must also be reported.
  EXPECT_NE(teardown_faults({"CoreStartup 0x20001 c d Core -> fail", "ConfigSaveFile", "CoreShutdown"}), "");
}

// Slot 1 of make_file_storage: staged for the run, then merged back.
struct slot1_files {
  // The storage folder made by make_file_storage.
  std::string storage;
  // Path of slot 1's save inside that folder.
  std::string save;
  // The save's bytes before the run, for comparing after it.
  std::string original;
};

// Must be called before `setup.run`. It replaces any earlier extra arguments with the storage
// option, and has the fake core write "GAME SAVED" at the start of cartridge RAM, so what the run
// wrote can be told apart from what the save held.
slot1_files with_storage(session_setup &setup, const std::string &folder = "storage") {
  slot1_files files;
  files.storage = make_file_storage(setup, folder);
  files.save = files.storage + "/slot1.sav";
  files.original = gb_fixture::read(files.save);
  setup.extra_arguments = {"--transfer-storage", files.storage};
  setup.environment.push_back("FAKE_GB_RAM_MARK=GAME SAVED");
  return files;
}

// Suffixes of the files staged beside a save; none may survive a clean run, a failed merge or a
// failed start-up.
void expect_no_staged_files(const slot1_files &files) {
  for (const char *suffix : {".mupen", ".mupen.rtc", ".merge.part", ".mupen.part", ".mupen.rtc.part"}) {
    EXPECT_FALSE(gb_fixture::exists(files.save + suffix)) << files.save + suffix;
  }
}

TEST(SessionTransferPakSaves, CleanRunMergesWhatTheCoreWrote) {
  // A storage folder outside ASCII (a user folder named so, on Windows) must
  // stage, merge and clean up the same way.
  for (const char *folder : {"storage", "Sauvegardes \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"}) {
    SCOPED_TRACE(folder);
    session_setup setup;
    const slot1_files files = with_storage(setup, folder);
    // Read before the run so slot 2's bytes after the mark can be checked as unchanged.
    const std::string slot2_before = gb_fixture::read(files.storage + "/slot2.sav");
    const program_result result = setup.run();
    ASSERT_FALSE(result.timed_out) << describe_run(result);
    EXPECT_EQ(result.exit_code, 0) << describe_run(result);
    // The core wrote into the staged RAM image; the clock trailer came back
    // unchanged behind it.
    const std::string merged = gb_fixture::read(files.save);
    // "GAME SAVED" is 10 bytes: only they may differ, and the size must not change.
    ASSERT_EQ(merged.size(), files.original.size());
    EXPECT_EQ(merged.substr(0, 10), "GAME SAVED");
    EXPECT_TRUE(merged.substr(10) == files.original.substr(10)) << "slot 1's RAM or clock trailer changed";
    // Slot 2 needed no staging: the core wrote its save directly.
    const std::string slot2 = gb_fixture::read(files.storage + "/slot2.sav");
    EXPECT_TRUE(slot2 == "GAME SAVED" + slot2_before.substr(10)) << "slot 2 begins " << slot2.substr(0, 10);
    expect_no_staged_files(files);
    // Nothing else is left in the folder.
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(utf8_path(files.storage))) {
      names.insert(utf8_string(entry.path().filename()));
    }
    // Only the carts and saves given to the run stay; slot4.gbc has no save, and no staged or kept
    // files may remain.
    EXPECT_EQ(names, (std::set<std::string>{"slot1.gbc", "slot1.sav", "slot2.gbc", "slot2.sav", "slot4.gbc"}));
  }
}

TEST(SessionTransferPakSaves, FailedMergeKeepsTheSaveAsItWas) {
  session_setup setup;
  const slot1_files files = with_storage(setup);
  // Something else grows the save during the run.
  setup.environment.push_back("FAKE_EXECUTE_APPEND=" + files.save);
  const program_result result = setup.run();
  ASSERT_FALSE(result.timed_out) << describe_run(result);
  // Exit 13 marks a merge failure, with the run's progress saved elsewhere.
  EXPECT_EQ(result.exit_code, 13) << describe_run(result);
  const std::string kept = files.save + ".unmerged.1";
  EXPECT_EQ(result.err, "N64 Runtime: slot 1 progress of this run kept at " + kept +
                            "\nN64 Runtime: failed to merge Transfer Pak saves\n");
  // The save is not overwritten, and the run's changes to that cart are
  // kept beside it: the RAM image the core wrote, and its clock trailer.
  EXPECT_EQ(gb_fixture::read(files.save), files.original + "+");
  const std::string image = gb_fixture::read(kept);
  EXPECT_EQ(image.substr(0, 10), "GAME SAVED");
  // The kept RAM image is 32768 bytes, and the original save's 48 bytes after that offset are its
  // clock trailer, kept in ".rtc": slot 1's save is RAM followed by the trailer.
  EXPECT_EQ(image.size(), 32768u);
  EXPECT_EQ(gb_fixture::read(kept + ".rtc"), files.original.substr(32768, 48));
  expect_no_staged_files(files);
  // A failed merge still tears down in full order.
  EXPECT_EQ(teardown_faults(setup.log()), "");
}

TEST(SessionTransferPakSaves, FailedStartUpDiscardsTheStagedFiles) {
  session_setup setup;
  const slot1_files files = with_storage(setup);
  // Start-up fails at the first attachment: the run never executed, so the save must be byte for
  // byte as it was, with nothing staged left.
  setup.environment.push_back("FAKE_FAIL=CoreAttachPlugin 2");
  const program_result result = setup.run();
  ASSERT_FALSE(result.timed_out) << describe_run(result);
  EXPECT_EQ(result.exit_code, 8) << describe_run(result);
  EXPECT_EQ(gb_fixture::read(files.save), files.original);
  expect_no_staged_files(files);
}

}  // namespace
}  // namespace session_test
