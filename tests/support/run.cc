// Scratch directories and program runs for the black-box tests.
#include "support/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

const std::string BANNER =
    "\rQuilta 1.10\nJoins uu and xx files sent in pieces, and decodes them.\n\n";

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string part_name(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "PART.%03u", static_cast<unsigned>(k));
  return name;
}

scratch_dir::scratch_dir() {
  std::string tmpl = (fs::temp_directory_path() / "quilta-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void scratch_dir::write(const std::string &name, const std::string &bytes) const {
  std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + name);
}

std::string scratch_dir::read(const std::string &name) const {
  std::ifstream f(file(name), std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + name);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool scratch_dir::exists(const std::string &name) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(file(name), ec));
}

std::map<std::string, std::string> scratch_dir::snapshot() const {
  std::map<std::string, std::string> all;
  for (const auto &entry : fs::directory_iterator(path_)) {
    std::string name = entry.path().filename().string();
    all[name] = entry.is_directory() ? "<dir>" : read(name);
  }
  return all;
}

void scratch_dir::write_pieces(const std::vector<std::string> &pieces) const {
  for (std::size_t i = 0; i < pieces.size(); ++i) write(part_name(static_cast<int>(i) + 1), pieces[i]);
}

namespace {

// True for the programs under test, which a cross build runs under its
// emulator; host tools such as cat and groff run as they are.
bool built_here(const std::string &binary) {
  return binary == QUILTA_BIN || binary == QUILTA_SPLIT_BIN || binary == QUILTA_FAULTY_BIN ||
         (binary == QUILTA_HOLD_OPEN_BIN && !binary.empty());
}

}  // namespace

std::vector<std::string> program_words(const std::string &binary) {
  std::vector<std::string> words;
  if (built_here(binary)) {
    std::istringstream emulator(QUILTA_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
  }
  words.push_back(binary);
  return words;
}

namespace {

// Runs binary once; with err, its standard error goes into *err instead of
// the test's own.
run_result run_once(const std::string &binary, const std::string &dir,
                    const std::vector<std::string> &args, const std::vector<std::string> &env,
                    std::string *err = nullptr) {
  // Built before the fork: the child only calls what is safe there.
  std::vector<std::string> words = program_words(binary);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::FILE *err_file = err != nullptr ? std::tmpfile() : nullptr;
  if (err != nullptr && err_file == nullptr) throw std::runtime_error("tmpfile failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    if (err_file != nullptr) dup2(fileno(err_file), STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  run_result result{"", -1};
  char buf[4096];
  ssize_t got;
  while ((got = ::read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(got));
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (err_file != nullptr) {
    std::rewind(err_file);
    err->clear();
    while (std::fgets(buf, sizeof buf, err_file) != nullptr) *err += buf;
    std::fclose(err_file);
  }
  return result;
}

// True when every line of err is one that wine writes of its own ("wine:
// ...", or a debug channel's "0024:err:..."); true for no text at all. The
// program under test never writes to standard error, so a silent start's
// text there is wine's, and a start that wrote anything else is no start
// that failed before the program ran.
bool only_wine_text(const std::string &err) {
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("wine:", 0) == 0) continue;
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 0 &&
        line.find_first_not_of("0123456789abcdef") == colon &&
        (line.compare(colon, 5, ":err:") == 0 || line.compare(colon, 7, ":fixme:") == 0 ||
         line.compare(colon, 6, ":warn:") == 0))
      continue;
    return false;
  }
  return true;
}

// The starts under wine made again in this test process.
int wine_restarts = 0;

// Every entry of dir with its size and time: what a run changed.
std::string dir_state(const std::string &dir) {
  std::ostringstream state;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(dir, ec)) {
    state << entry.path().filename().string() << ' ';
    if (entry.is_regular_file(ec))
      state << entry.file_size(ec) << ' ' << entry.last_write_time(ec).time_since_epoch().count();
    state << '\n';
  }
  return state.str();
}

}  // namespace

run_result run_program(const std::string &binary, const std::string &dir,
                       const std::vector<std::string> &args,
                       const std::vector<std::string> &env) {
  if (!QUILTA_TARGET_WINDOWS || !built_here(binary)) return run_once(binary, dir, args, env);
  // Under wine on a busy machine a start now and then prints nothing at all
  // (seen about once in ten thousand, with status 1), not even the banner
  // that every run of quilta prints before it touches a file. Such a start,
  // when it changed nothing in its directory either and wrote nothing but
  // wine's own text on standard error, is made again; every such start is
  // counted and shown in the test's output. A run that did its work and lost
  // its text is not made again. Standard error is passed on as it came.
  const std::string before = dir_state(dir);
  std::string err;
  run_result result = run_once(binary, dir, args, env, &err);
  std::fputs(err.c_str(), stderr);
  for (int again = 0; again < 2 && result.out.empty() && result.status != 0; ++again) {
    const bool untouched = dir_state(dir) == before;
    const bool restart = untouched && only_wine_text(err);
    if (restart) ++wine_restarts;
    std::printf("[ wine     ] %s printed nothing (status %d) and %s\n", binary.c_str(),
                result.status,
                !untouched  ? "changed files"
                : !restart  ? "wrote text of its own on standard error: not started again"
                            : "changed nothing: started again");
    if (restart)
      std::printf("[ wine     ] starts made again in this test process: %d\n", wine_restarts);
    std::fflush(stdout);
    if (!restart) break;
    result = run_once(binary, dir, args, env, &err);
    std::fputs(err.c_str(), stderr);
  }
  result.out = console_text_as_lf(result.out);
  return result;
}

std::string console_text_as_lf(const std::string &out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r'))
      ADD_FAILURE() << "a line end without CR at byte " << i << " of the console text";
    text += out[i];
  }
  return text;
}

run_result run_quilta(const scratch_dir &dir, const std::vector<std::string> &args) {
  return run_program(QUILTA_BIN, dir.path(), args);
}

run_result run_split(const scratch_dir &dir, const std::vector<std::string> &args) {
  return run_program(QUILTA_SPLIT_BIN, dir.path(), args);
}

run_result run_quilta_faulty(const scratch_dir &dir, const std::vector<std::string> &args,
                             const std::string &fault_plan) {
  return run_program(QUILTA_FAULTY_BIN, dir.path(), args, {"QUILTA_FAULT=" + fault_plan});
}
