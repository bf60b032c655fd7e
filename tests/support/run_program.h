// Runs a built program as a child process and collects what it wrote.
#pragma once

#include <string>
#include <vector>

struct program_result {
  bool started = false;
  bool exited = false;  // false when a signal ended it
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` with `arguments` (argv[0] is the program path) and the
// "NAME=VALUE" entries of `environment` laid over the test's own.
program_result run_program(const std::string &program, const std::vector<std::string> &arguments,
                           const std::vector<std::string> &environment = {});

// Whole content of a file, or empty when it cannot be read.
std::string read_text_file(const std::string &path);
