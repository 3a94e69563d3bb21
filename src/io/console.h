// Console output: everything the program says goes to standard output and
// reaches it at once, so an unfinished progress line is seen while its step
// runs.
#ifndef QUILTA_IO_CONSOLE_H_
#define QUILTA_IO_CONSOLE_H_

// Formatted print on standard output, flushed at once.
void con_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A fixed text, printed as it stands, flushed at once.
void con_text(const char *text);
// True when a console write failed (a full device, a closed pipe) since the
// last call; clears that. A failed write ends nothing: the run goes on.
bool con_take_failure();

#endif  // QUILTA_IO_CONSOLE_H_
