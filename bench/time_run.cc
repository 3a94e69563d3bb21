// Runs one command and prints its wall time in seconds and its peak resident
// set in KiB as "SECONDS KIB". The command's own standard output goes to
// /dev/null, so what it prints costs nothing and shows nowhere.
//
//   time_run DIR COMMAND [ARGS...]     (runs COMMAND with DIR as its cwd)
#include <chrono>
#include <cstdio>

#include <fcntl.h>         // open of /dev/null
#include <sys/resource.h>  // struct rusage
#include <sys/wait.h>      // wait4
#include <unistd.h>        // fork, execvp, chdir, dup2

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: time_run DIR COMMAND [ARGS...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0 || dup2(null_fd, 1) < 0 || chdir(argv[1]) != 0) _exit(126);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) < 0) {
    std::perror("wait4");
    return 1;
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "time_run: %s failed (status %d)\n", argv[2], status);
    return 1;
  }
  std::printf("%.6f %ld\n", wall.count(), usage.ru_maxrss);
  return 0;
}
