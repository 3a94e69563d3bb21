// The quilta-split program.
#include "split/split_articles.h"

int main(int argc, char **argv) { return split_main(argc, argv); }
