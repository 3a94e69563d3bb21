// quilta-split: makes the pieces PART.001, PART.002, ... of saved articles,
// in the order of the part marks in their Subject: lines, whatever the
// files are named and in whatever order a mailbox holds them.
#ifndef QUILTA_SPLIT_SPLIT_ARTICLES_H_
#define QUILTA_SPLIT_SPLIT_ARTICLES_H_

// The whole tool on its argument words (argv[0] is its own name). Returns
// the exit status: 0 when every piece was written, or the usage text or the
// version was asked for; 1 after an error line, with no piece left behind;
// 2 for a command line it cannot run, having read and written nothing.
int split_main(int argc, char **argv);

#endif  // QUILTA_SPLIT_SPLIT_ARTICLES_H_
