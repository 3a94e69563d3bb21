// The error table and its printer: the exact bytes of every error line, the
// "Unknown error" ranges around each message, and that printing never
// changes last_error.
#include "io/errors.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "io/file_ops.h"
#include "support/capture.h"

namespace {

// Checks the error table and the line printed from it. The printer takes its number from the
// global last_error, so line_for sets that first and then captures standard output around
// show_error. The fixture puts last_error back to 0 before and after each test, so no number leaks
// from one to the next. One test prints a list of chosen numbers, and another asks error_message
// for every 16-bit value without printing.
class ShowError : public ::testing::Test {
 protected:
  void SetUp() override { last_error = 0; }
  void TearDown() override { last_error = 0; }

  static std::string line_for(std::int16_t number, const char *name) {
    last_error = number;
    return capture_stdout([name] { show_error(name); });
  }
};

// The number is an int, but each one listed fits 16 bits, so the cast in the test keeps its value.
struct message_case {
  int number;
  const char *message;
};

// Every message, and the numbers on either side of each range that has one.
constexpr message_case MESSAGES[] = {
    {0, "Unknown error"},
    {1, "Unknown error"},
    {2, "File or path not found"},
    {3, "Unknown error"},
    {4, "Too many open files"},
    {5, "Access denied"},
    {6, "Invalid file handle"},
    {7, "Unknown error"},
    {11, "Unknown error"},
    {12, "Access code is invalid"},
    {13, "Unknown error"},
    {29, "Unknown error"},
    {79, "Unknown error"},
    {80, "File exists"},
    {81, "Unknown error"},
    {SHRT_MAX, "Unknown error"},
    {-1, "Unknown error"},
    {-189, "Unknown error"},
    {ERR_SIZE, "Size mismatch"},
    {ERR_CHECKSUM, "Checksum error"},
    {ERR_DAMAGED, "Damaged data line"},
    {ERR_PART_ORDER, "Part out of order or missing"},
    {ERR_OUTPUT_FILE, "Output file error"},
    {ERR_OPTION_CONFLICT, "Can't specify both -ND and -NM"},
    {ERR_INPUT_FILE, "Input file error"},
    {ERR_NO_DATA, "No encoded data found in segment"},
    {ERR_NO_END, "No 'end' found"},
    {ERR_NO_BEGIN, "No 'begin' found"},
    {ERR_NO_MEMORY, "Memory allocation error"},
    {-201, "Unknown error"},
    {SHRT_MIN, "Unknown error"},
};

TEST_F(ShowError, PrintsTheLineOfEveryNumber) {
  for (const message_case &c : MESSAGES) {
    SCOPED_TRACE(c.number);
    // The whole line is compared, with the carriage return in front and the line feed behind.
    EXPECT_EQ(line_for(static_cast<std::int16_t>(c.number), "PART.002"),
              std::string("\rPART.002: ") + c.message + "\n");
    // line_for set last_error to this number, so a change made while printing would show here.
    EXPECT_EQ(last_error, c.number);
  }
}

TEST_F(ShowError, EveryOtherNumberIsUnknown) {
  // Written out with plain numbers instead of the ERR_ constants, so a constant that changed its
  // value would fail here.
  const std::map<int, std::string> with_message = {
      {2, "File or path not found"}, {4, "Too many open files"},
      {5, "Access denied"},          {6, "Invalid file handle"},
      {12, "Access code is invalid"}, {80, "File exists"},
      {-200, "Memory allocation error"}, {-199, "No 'begin' found"},
      {-198, "No 'end' found"},          {-197, "No encoded data found in segment"},
      {-196, "Input file error"},        {-195, "Can't specify both -ND and -NM"},
      {-194, "Output file error"},       {-193, "Part out of order or missing"},
      {-192, "Damaged data line"},       {-191, "Checksum error"},
      {-190, "Size mismatch"}};
  // The counter is an int because a 16-bit one could never exceed SHRT_MAX, and the loop would not
  // end.
  for (int n = SHRT_MIN; n <= SHRT_MAX; ++n) {
    // Looked up with find, so a number without a message falls to "Unknown error" and adds no
    // entry.
    auto it = with_message.find(n);
    const std::string expected = it == with_message.end() ? "Unknown error" : it->second;
    // expected is a std::string, so this compares the text and not the pointers.
    if (error_message(static_cast<std::int16_t>(n)) != expected) {
      ADD_FAILURE() << "number " << n << " gives \"" << error_message(static_cast<std::int16_t>(n))
                    << "\", not \"" << expected << "\"";
    }
  }
}

TEST_F(ShowError, PrintsTheNameUnchanged) {
  // An empty name leaves the colon right behind the carriage return; a '%'
  // in a name is printed, never read as a conversion.
  EXPECT_EQ(line_for(ERR_NO_MEMORY, ""), "\r: Memory allocation error\n");
  // Had the name served as the format itself, %s and %d would read arguments that were never
  // passed.
  EXPECT_EQ(line_for(DOS_FILE_NOT_FOUND, "100%s%d.uue"), "\r100%s%d.uue: File or path not found\n");
  EXPECT_EQ(line_for(ERR_OPTION_CONFLICT, "Quilta"), "\rQuilta: Can't specify both -ND and -NM\n");
}

// last_error is set once for both calls, so the second line comes out right only if the first
// print left it alone.
TEST_F(ShowError, TwoCallsInARowPrintTheSameLine) {
  last_error = DOS_ACCESS_DENIED;
  std::string out = capture_stdout([] {
    show_error("a");
    show_error("b");
  });
  EXPECT_EQ(out, "\ra: Access denied\n\rb: Access denied\n");
  EXPECT_EQ(last_error, DOS_ACCESS_DENIED);
}

}  // namespace
