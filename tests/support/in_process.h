// Whole runs of the program inside the test process: quilta_main called in
// a chosen directory with standard output caught. Faster than a child
// process, and the file layer's fault plan armed by the test applies.
#ifndef QUILTA_TESTS_SUPPORT_IN_PROCESS_H_
#define QUILTA_TESTS_SUPPORT_IN_PROCESS_H_

#include <string>
#include <vector>

#include "support/run.h"

// Runs quilta_main with args in dir as a fresh process would start it
// (last_error 0), then goes back to the directory it was called in.
run_result run_in_process(const std::string &dir, const std::vector<std::string> &args);

#endif  // QUILTA_TESTS_SUPPORT_IN_PROCESS_H_
