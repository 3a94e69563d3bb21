// The vector code paths of the hot loops (the line reader's line-end scan and
// the decoders' group decoding), and which of them this processor runs.
#ifndef QUILTA_IO_VECTOR_PATH_H_
#define QUILTA_IO_VECTOR_PATH_H_

#include <vector>

// scalar is plain code, which every host runs; baseline is the vector code of
// every processor the program was built for (SSE2 on x86-64, the scalar code
// where the build has no such set); avx2 is taken where the processor has
// AVX2, and is the baseline where the build has no AVX2 code. Every path
// gives the same bytes and the same write calls.
enum class vector_path { scalar, baseline, avx2 };

// Whether the build holds AVX2 code at all: x86-64 built by GCC or Clang,
// unless it was configured without it (-DQUILTA_AVX2=OFF).
#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(QUILTA_NO_AVX2)
#define QUILTA_HAS_AVX2 1
#else
#define QUILTA_HAS_AVX2 0
#endif

// The best path this processor runs; the program takes it. The one place
// that asks the processor what it has: on the first call, never while static
// objects start up, and only once.
vector_path best_vector_path();

// The path the program runs: best_vector_path() unless a test chose another
// with choose_vector_path. The line reader takes it on its first line, the
// decoders on every decode.
vector_path chosen_vector_path();

// Test-only, in the testing library (vector_path_choice.cc), which the
// program does not link: makes the program run path, one of
// runnable_vector_paths(), from now on, the line reader's scans included.
void choose_vector_path(vector_path path);

// The path choose_vector_path chose, as one more than its value; 0 while no
// test chose one, and always in the program, which cannot set it.
extern int vector_path_chosen_by_test;

// The paths this processor runs that have code of their own, scalar first
// (a baseline that is the scalar code is left out): the tests hold each to
// the plain forms.
std::vector<vector_path> runnable_vector_paths();

// The path's name, for test and benchmark output: "scalar", "baseline" or
// "avx2".
const char *vector_path_name(vector_path path);

#endif  // QUILTA_IO_VECTOR_PATH_H_
