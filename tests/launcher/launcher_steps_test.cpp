// The launcher's text rules in-process: the argument tail of a raw command
// line, the client's command line, the release folder of the own path and
// the 260-character limit on formed paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "launcher/windows_launcher.h"

using platform::native_char;
using native_string = std::basic_string<native_char>;

namespace {

#ifdef _WIN32
// The separator that tessarin_launcher_cut_to_folder looks for and tessarin_launcher_form_path
// puts between folder and name; the Windows case at the end shows a forward slash does not count
// there.
constexpr native_char separator = L'\\';
#else
constexpr native_char separator = '/';
#endif

// One raw command line and the text expected to follow the program name; what labels a failure.
struct tail_case {
  const char *what;
  const native_char *command_line;
  const native_char *tail;
};

TEST(LauncherArgumentTail, SkipsTheProgramNameAndTheBlanksAfterIt) {
  // A quoted name runs to the next quote, with no backslash escapes, and a bare one to its first
  // space or tab; the blanks after the name are skipped, while those inside and after the tail are
  // kept.
  const tail_case cases[] = {
      {"program name only", TESSARIN_NATIVE("tessarin_launcher.exe"), TESSARIN_NATIVE("")},
      {"empty command line", TESSARIN_NATIVE(""), TESSARIN_NATIVE("")},
      {"blanks after the name only", TESSARIN_NATIVE("tessarin_launcher.exe  \t "), TESSARIN_NATIVE("")},
      {"quoted path with spaces, second argument quoted",
       TESSARIN_NATIVE("\"C:\\Program Files\\Tessarin\\tessarin_launcher.exe\"  --profile \"two words\""),
       TESSARIN_NATIVE("--profile \"two words\"")},
      {"leading spaces and tabs", TESSARIN_NATIVE(" \t \"C:\\a b\\l.exe\"\t\targ"), TESSARIN_NATIVE("arg")},
      {"unmatched quote runs to the end", TESSARIN_NATIVE("\"C:\\no closing quote arg"), TESSARIN_NATIVE("")},
      {"text right after the closing quote", TESSARIN_NATIVE("\"C:\\x\"--flag y"), TESSARIN_NATIVE("--flag y")},
      {"tab ends a bare name; inner and trailing blanks kept", TESSARIN_NATIVE("l.exe\targ  one \t"),
       TESSARIN_NATIVE("arg  one \t")},
      {"bare name stops at its first space", TESSARIN_NATIVE("C:\\Program Files\\l.exe x"),
       TESSARIN_NATIVE("Files\\l.exe x")},
      {"backslash before a quote has no meaning here", TESSARIN_NATIVE("\"C:\\dir\\\" \"a\\\" b\""),
       TESSARIN_NATIVE("\"a\\\" b\"")},
  };
  for (const tail_case &c : cases) {
    const native_char *tail = tessarin_launcher_argument_tail(c.command_line);
    EXPECT_EQ(native_string(tail), native_string(c.tail)) << c.what;
    // The tail is the caller's own text from that point on, not a copy.
    const native_string line(c.command_line);
    // The tail must point into the given line: "l.exe\targ  one \t" has 16 characters and its tail
    // 10, so the tail starts at command_line + 6.
    EXPECT_EQ(tail, c.command_line + (line.size() - native_string(c.tail).size())) << c.what;
  }
}

TEST(LauncherClientCommand, QuotesTheClientAndAddsOneBlankOnlyBeforeATail) {
  const native_char *client = TESSARIN_NATIVE("C:\\Tessarin Release\\client\\tessarin_client.exe");
  struct command_case {
    const native_char *tail;
    const native_char *command;
  };
  // The client path is quoted even with no blanks in it, one blank is added only before a
  // non-empty tail, and the tail is copied as it stands, trailing blanks too.
  const command_case cases[] = {
      {TESSARIN_NATIVE(""), TESSARIN_NATIVE("\"C:\\Tessarin Release\\client\\tessarin_client.exe\"")},
      {TESSARIN_NATIVE("x"), TESSARIN_NATIVE("\"C:\\Tessarin Release\\client\\tessarin_client.exe\" x")},
      {TESSARIN_NATIVE("--profile \"two words\"  \t"),
       TESSARIN_NATIVE("\"C:\\Tessarin Release\\client\\tessarin_client.exe\" --profile \"two words\"  \t")},
  };
  for (const command_case &c : cases) {
    // The buffer is sized to the text: AddressSanitizer sees any write past it.
    native_char *command = tessarin_launcher_client_command(client, c.tail);
    // The caller owns the returned command and releases it with std::free.
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(native_string(command), native_string(c.command));
    std::free(command);
  }
}

TEST(LauncherReleaseFolder, IsTheOwnPathCutAtItsLastSeparator) {
  const native_string sep(1, separator);
  struct folder_case {
    native_string path;
    bool found;
    native_string folder;
  };
  // The path is cut at its last separator: "/l" is found and leaves an empty folder, while a path
  // without a separator, or an empty one, is reported as not found and is left unchanged.
  const folder_case cases[] = {
      {sep + TESSARIN_NATIVE("opt") + sep + TESSARIN_NATIVE("Tessarin Release") + sep +
           TESSARIN_NATIVE("tessarin_launcher.exe"),
       true, sep + TESSARIN_NATIVE("opt") + sep + TESSARIN_NATIVE("Tessarin Release")},
      {sep + TESSARIN_NATIVE("l"), true, TESSARIN_NATIVE("")},
      {TESSARIN_NATIVE("tessarin_launcher.exe"), false, TESSARIN_NATIVE("tessarin_launcher.exe")},
      {TESSARIN_NATIVE(""), false, TESSARIN_NATIVE("")},
  };
  for (const folder_case &c : cases) {
    tessarin_launcher_path path{};
    // copy writes no terminator; the zero-filled path{} supplies it after the copied characters.
    c.path.copy(path, c.path.size());
    EXPECT_EQ(tessarin_launcher_cut_to_folder(path), c.found) << testing::PrintToString(c.path);
    EXPECT_EQ(native_string(path), c.folder) << testing::PrintToString(c.path);
  }
#ifdef _WIN32
  // Only the backslash separates on Windows.
  tessarin_launcher_path forward{L"C:/release/tessarin_launcher.exe"};
  EXPECT_FALSE(tessarin_launcher_cut_to_folder(forward));
#endif
}

TEST(LauncherFormPath, AcceptsUpTo259Characters) {
  struct form_case {
    std::size_t folder_length;
    const native_char *name;
    bool formed;
  };
  // Folder, separator and name together may have at most 259 characters: 254 + 1 + 4 = 259 is
  // formed, 255 + 1 + 4 = 260 is refused; an empty folder still gets the separator before the
  // name.
  const form_case cases[] = {
      {254, TESSARIN_NATIVE("roms"), true},     // 259 characters
      {255, TESSARIN_NATIVE("roms"), false},    // 260
      {252, TESSARIN_NATIVE("config"), true},   // 259
      {253, TESSARIN_NATIVE("export"), false},  // 260
      {300, TESSARIN_NATIVE("roms"), false},    // far beyond the buffer
      {0, TESSARIN_NATIVE("roms"), true},
  };
  for (const form_case &c : cases) {
    const native_string folder(c.folder_length, TESSARIN_NATIVE('a'));
    tessarin_launcher_path path{};
    EXPECT_EQ(tessarin_launcher_form_path(path, folder.c_str(), c.name), c.formed)
        << c.folder_length << " + " << native_string(c.name).size();
    if (c.formed) {
      // The contents are checked only on success; a refused path may hold anything.
      EXPECT_EQ(native_string(path), folder + separator + c.name);
    }
  }
}

}  // namespace
