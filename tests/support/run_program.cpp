#include "tests/support/run_program.h"

#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "tests/support/scratch_dir.h"

std::string read_text_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

program_result run_program(const std::string &program, const std::vector<std::string> &arguments,
                           const std::vector<std::string> &environment) {
  scratch_dir scratch;
  const std::string out_path = scratch.path("stdout.txt");
  const std::string err_path = scratch.path("stderr.txt");

  std::vector<const char *> argv{program.c_str()};
  for (const std::string &argument : arguments) {
    argv.push_back(argument.c_str());
  }
  argv.push_back(nullptr);
  std::vector<const char *> envp;
  for (const std::string &entry : environment) {
    envp.push_back(entry.c_str());
  }
  envp.push_back(nullptr);

  platform::process_redirect redirect;
  redirect.stdout_path = out_path.c_str();
  redirect.stderr_path = err_path.c_str();
  platform::process_handle child;
  program_result result;
  if (!platform::process_spawn(program.c_str(), argv.data(), &redirect, envp.data(), &child)) {
    return result;
  }
  result.started = true;
  platform::process_exit exit;
  if (platform::process_wait(&child, &exit)) {
    result.exited = exit.exited;
    result.exit_code = exit.code;
  }
  result.out = read_text_file(out_path);
  result.err = read_text_file(err_path);
  return result;
}
