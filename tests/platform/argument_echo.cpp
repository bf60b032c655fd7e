// Writes its arguments after the program name to standard output, one per
// line between brackets, and ends with 0: the test of child processes
// compares them with what it passed.
#include <cstdio>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) std::printf("[%s]\n", argv[i]);
  return 0;
}
