# bench/run_bench.sh builds these: the input generator and the timer it runs
# every command under, and the micro-benchmarks of the hot loops.
if(QUILTA_BENCH)
  add_executable(make_bench_files bench/make_bench_files.cc)
  add_executable(time_run bench/time_run.cc)
  add_executable(io_floor bench/io_floor.cc)
  find_package(benchmark)
  if(benchmark_FOUND)
    file(GLOB QUILTA_BENCH_SOURCES CONFIGURE_DEPENDS bench/*_bench.cc src/*/*_bench.cc)
    add_executable(quilta_bench ${QUILTA_BENCH_SOURCES} bench/bench_files.cc
                   tests/support/encode.cc tests/support/yenc_encode.cc)
    target_include_directories(quilta_bench PRIVATE tests bench)
    target_link_libraries(quilta_bench PRIVATE quilta_testing benchmark::benchmark
                          benchmark::benchmark_main)
  else()
    message(WARNING "Google Benchmark not found: no quilta_bench (Debian: libbenchmark-dev)")
  endif()
endif()
