// What only the Windows build shows, run under wine beside the black-box
// suite: the console is in text mode, a piece that another program holds
// open for writing is refused by the sharing of the open, not read while it
// grows, and wine in the POSIX locale cannot make a name beyond ASCII.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/encode.h"
#include "support/run.h"

namespace {

std::string with_crlf(const std::string &text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST(WindowsConsole, EveryLineEndIsCrLf) {
  scratch_dir dir;
  // Through the shell, which leaves the bytes as they came.
  std::string command;
  for (const std::string &word : program_words(QUILTA_BIN)) command += "'" + word + "' ";
  run_result r = run_program("/bin/sh", dir.path(), {"-c", command});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, with_crlf(BANNER + "\rPART.001: File or path not found\n"));
}

// The suite runs wine in a UTF-8 locale. A minimal system sets no LANG, and
// in its POSIX locale wine has no host bytes for a name beyond ASCII: the
// program hands Windows the right wide name, and wine's rename of the whole
// new file to it fails. This is what a user who has not set a UTF-8 locale
// meets: the output is not made, and the pieces and an old file stay.
TEST(WindowsLocale, NameBeyondAsciiFailsUnderThePosixLocale) {
  const std::string name = "gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac.txt";
  const std::string payload = random_payload(500, 9);
  const std::string piece = make_pieces(payload, name, encoding::uu_grave, 1)[0];
  scratch_dir dir;
  dir.write("PART.001", piece);
  // The suite's own words, with the POSIX locale put after its UTF-8 one.
  std::string command;
  bool relocated = false;
  for (const std::string &word : program_words(QUILTA_BIN)) {
    command += "'" + word + "' ";
    if (word.rfind("LC_ALL=", 0) == 0) {
      command += "LC_ALL=C ";
      relocated = true;
    }
  }
  ASSERT_TRUE(relocated) << "the suite sets no locale for wine: " << command;
  run_result r = run_program("/bin/sh", dir.path(), {"-c", command + "-NK"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, with_crlf(BANNER + "PART.001..  done\n\nuuDecoding temp.uue --> " + name +
                             "..\n\n\rtemp.uue: Output file error\n"));
  EXPECT_EQ(dir.snapshot(),
            (std::map<std::string, std::string>{
                {"PART.001", piece}, {"temp.uue", encode_file(payload, name, encoding::uu_grave)}}));

  // In the UTF-8 locale the same run makes the file.
  run_result utf8 = run_quilta(dir, {"-NK"});
  EXPECT_EQ(utf8.status, 0) << utf8.out;
  EXPECT_TRUE(dir.exists(name) && dir.read(name) == payload);
}

// Another program, started beside the run, holding a file open for writing
// until it is told to let go.
class holder {
 public:
  holder(const scratch_dir &dir, const std::string &name) {
    std::vector<std::string> words = program_words(QUILTA_HOLD_OPEN_BIN);
    words.push_back(name);
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    release_ = to_child[1];
    // It says "held" once the file is open (in text mode, so with CR LF);
    // nothing when it failed.
    char c;
    while (read(from_child[0], &c, 1) == 1 && c != '\n') said_ += c;
    if (!said_.empty() && said_.back() == '\r') said_.pop_back();
    close(from_child[0]);
  }
  ~holder() { let_go(); }

  bool holds() const { return said_ == "held"; }

  // Closes its input, on which it lets the file go and ends.
  int let_go() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    int wstatus = 0;
    if (pid_ > 0 && waitpid(pid_, &wstatus, 0) == pid_) {
      pid_ = -1;
      return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  std::string said_;
};

TEST(WindowsSharing, APieceAnotherProgramWritesIsRefusedThenJoined) {
  const std::string payload = random_payload(20000, 7);
  const std::vector<std::string> pieces = make_pieces(payload, "OUT.BIN", encoding::uu_grave, 3);
  scratch_dir dir;
  dir.write_pieces(pieces);
  {
    holder writer(dir, "PART.002");
    ASSERT_TRUE(writer.holds());
    run_result r = run_quilta(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + "PART.001..  done\n\rPART.002: Access denied\n");
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(dir.read(part_name(k)), pieces[k - 1]);
    EXPECT_FALSE(dir.exists("OUT.BIN"));
    EXPECT_EQ(writer.let_go(), 0);
  }
  // Once the other program has let it go, the same pieces join and go.
  run_result r = run_quilta(dir, {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(dir.read("OUT.BIN") == payload);
  for (int k = 1; k <= 3; ++k) EXPECT_FALSE(dir.exists(part_name(k)));
}

// The set's lock on Windows is the file .quilta.lock, which a joining run
// opens with no sharing: while another program holds it, a joining run is
// refused at once with nothing read or written, and a -NM run goes on.
TEST(WindowsSharing, AHeldSetLockRefusesAJoiningRun) {
  const std::string payload = random_payload(5000, 9);
  const std::vector<std::string> pieces = make_pieces(payload, "OUT.BIN", encoding::uu_grave, 2);
  scratch_dir dir;
  dir.write_pieces(pieces);
  dir.write(".quilta.lock", "");
  dir.write("IN.UUE", encode_file(payload, "NM.BIN", encoding::uu_grave));
  {
    holder other(dir, ".quilta.lock");
    ASSERT_TRUE(other.holds());
    const auto before = dir.snapshot();
    run_result r = run_quilta(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + "\rPART.001: Access denied\n");
    EXPECT_TRUE(dir.snapshot() == before);
    r = run_quilta(dir, {"IN.UUE", "-NM"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(dir.read("NM.BIN") == payload);
    EXPECT_EQ(other.let_go(), 0);
  }
  run_result r = run_quilta(dir, {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(dir.read("OUT.BIN") == payload);
  EXPECT_FALSE(dir.exists(".quilta.lock"));
}

TEST(WindowsSharing, AFileAnotherProgramWritesIsNotDecodedOver) {
  scratch_dir dir;
  const std::string payload = random_payload(3000, 8);
  dir.write("IN.UUE", encode_file(payload, "OUT.BIN", encoding::uu_grave));
  dir.write("OUT.BIN", "the user's own file");
  holder writer(dir, "OUT.BIN");
  ASSERT_TRUE(writer.holds());
  run_result r = run_quilta(dir, {"IN.UUE", "-NM"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, BANNER + "\rOUT.BIN: Access denied\n");
  EXPECT_EQ(dir.read("OUT.BIN"), "the user's own file");
}

}  // namespace
