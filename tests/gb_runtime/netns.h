// A Linux network namespace made for one test, removed afterwards. Programs
// run inside it see only its own links, so their traffic never leaves it.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_program.h"

// Full path of iproute2's "ip", empty when absent.
std::string find_ip_program();

class test_netns {
 public:
  test_netns();
  ~test_netns();
  test_netns(const test_netns &) = delete;
  test_netns &operator=(const test_netns &) = delete;

  // Empty when the namespace exists; otherwise why it could not be made.
  const std::string &unavailable() const { return unavailable_; }

  // Runs `ip -n NAME ARGS...`; false (with the reason in `error`) on failure.
  bool ip(const std::vector<std::string> &arguments, std::string *error = nullptr) const;
  // A veth pair "<prefix>0"/"<prefix>1" inside, both up, `address_cidr` on
  // "<prefix>0".
  bool add_link(const std::string &prefix, const std::string &address_cidr, std::string *error) const;
  // A veth pair from this namespace to `other`: "<prefix>0" here with
  // `address_cidr`, "<prefix>1" there with `other_cidr`, both up (an empty
  // text adds no address).
  bool link_to(const test_netns &other, const std::string &prefix, const std::string &address_cidr,
               const std::string &other_cidr, std::string *error) const;
  // The argument vector that runs `program arguments...` inside.
  std::vector<std::string> exec_arguments(const std::string &program,
                                          const std::vector<std::string> &arguments) const;
  const std::string &ip_program() const { return ip_; }

 private:
  std::string ip_;
  std::string name_;
  bool made_ = false;
  std::string unavailable_;
};
