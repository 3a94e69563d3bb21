// quilta with a fault plan taken from QUILTA_FAULT (see fault_parse), for the
// black-box tests of failures that a real disk will not produce on demand.
#include <cstdio>
#include <cstdlib>

#include "io/fault.h"
#include "shell/program.h"

int main(int argc, char **argv) {
  const char *plan = std::getenv("QUILTA_FAULT");
  if (plan != nullptr && !fault_parse(plan)) {
    std::fprintf(stderr, "bad QUILTA_FAULT plan: %s\n", plan);
    return 2;
  }
  return quilta_main(argc, argv);
}
