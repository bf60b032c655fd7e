// The console of the program that started this one.
#pragma once

namespace platform {

// A Windows GUI program starts without a console, so what it prints is
// lost even when started from one. This attaches to the starting program's
// console (AttachConsole(ATTACH_PARENT_PROCESS)) and points standard output
// and error at it, each only when it is not already a file, pipe or console
// the caller chose: redirected output stays where it was sent. Nothing
// happens when there is no such console, and on Linux, where a program's
// output always reaches its caller.
void console_attach_parent();

}  // namespace platform
