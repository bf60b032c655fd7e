#include "tests/gb_runtime/netns.h"

#include <atomic>
#include <filesystem>

#include "platform/process.h"

// Tries the fixed paths in order and returns the first regular file; the error_code overload makes
// a failed check count as absent instead of throwing.
std::string find_ip_program() {
  for (const char *candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(candidate, ignored)) {
      return candidate;
    }
  }
  return {};
}

test_netns::test_netns() {
#ifdef _WIN32
  unavailable_ = "network namespaces are a Linux facility";
#else
  ip_ = find_ip_program();
  if (ip_.empty()) {
    unavailable_ = "iproute2 ('ip') is not installed";
    return;
  }
  // The process id separates concurrent test processes and the counter separates namespaces within
  // one process: pid 4242 gives "tessarin-gbrt-4242-0", then "tessarin-gbrt-4242-1".
  static std::atomic<unsigned> counter{0};
  name_ = "tessarin-gbrt-" + std::to_string(platform::process_current_id()) + "-" +
          std::to_string(counter.fetch_add(1));
  const program_result add = run_program(ip_, {"netns", "add", name_});
  if (!add.started || add.exit_code != 0) {
    unavailable_ = "cannot make a network namespace (root needed): " + add.err;
    return;
  }
  // Set straight after the add succeeds, so the destructor still deletes the namespace when the
  // loopback setup below fails.
  made_ = true;
  std::string error;
  // The || chain stops at the first failing command, so error holds that command's message.
  if (!ip({"link", "set", "lo", "up"}, &error) || !ip({"link", "set", "lo", "multicast", "on"}, &error) ||
      !ip({"route", "add", "224.0.0.0/4", "dev", "lo"}, &error)) {
    unavailable_ = "cannot set up the namespace's loopback: " + error;
  }
#endif
}

// Only a namespace this object added is deleted.
test_netns::~test_netns() {
  if (made_) {
    run_program(ip_, {"netns", "del", name_});
  }
}

// On failure, error reads "ip -n NAME ARGS...: " followed by ip's stderr.
bool test_netns::ip(const std::vector<std::string> &arguments, std::string *error) const {
  std::vector<std::string> full{"-n", name_};
  full.insert(full.end(), arguments.begin(), arguments.end());
  const program_result run = run_program(ip_, full);
  if (run.started && run.exited && run.exit_code == 0) {
    return true;
  }
  if (error != nullptr) {
    *error = "ip";
    for (const std::string &argument : full) {
      *error += " " + argument;
    }
    *error += ": " + run.err;
  }
  return false;
}

// Stops at the first failing step and does not undo the steps before it.
bool test_netns::add_link(const std::string &prefix, const std::string &address_cidr, std::string *error) const {
  return ip({"link", "add", prefix + "0", "type", "veth", "peer", "name", prefix + "1"}, error) &&
         ip({"addr", "add", address_cidr, "dev", prefix + "0"}, error) &&
         ip({"link", "set", prefix + "0", "up"}, error) && ip({"link", "set", prefix + "1", "up"}, error);
}

// Moves "<prefix>1" into the other namespace by its name; the steps for that end then run through
// other.ip, so they apply there.
bool test_netns::link_to(const test_netns &other, const std::string &prefix, const std::string &address_cidr,
                         const std::string &other_cidr, std::string *error) const {
  const std::string here = prefix + "0";
  const std::string there = prefix + "1";
  return ip({"link", "add", here, "type", "veth", "peer", "name", there}, error) &&
         ip({"link", "set", there, "netns", other.name_}, error) &&
         (address_cidr.empty() || ip({"addr", "add", address_cidr, "dev", here}, error)) &&
         (other_cidr.empty() || other.ip({"addr", "add", other_cidr, "dev", there}, error)) &&
         ip({"link", "set", here, "up"}, error) && other.ip({"link", "set", there, "up"}, error);
}

// For example ("probe", {"sleep", "100"}) gives {"netns", "exec", NAME, "probe", "sleep", "100"},
// meant to be passed to ip_program().
std::vector<std::string> test_netns::exec_arguments(const std::string &program,
                                                    const std::vector<std::string> &arguments) const {
  std::vector<std::string> full{"netns", "exec", name_, program};
  full.insert(full.end(), arguments.begin(), arguments.end());
  return full;
}
