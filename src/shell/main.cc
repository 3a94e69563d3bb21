// The quilta program.
#include "shell/program.h"

int main(int argc, char **argv) { return quilta_main(argc, argv); }
