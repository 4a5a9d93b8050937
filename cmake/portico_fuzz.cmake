# The fuzz build (PORTICO_BUILD_FUZZ, the fuzz preset): clang with libFuzzer. Every
# library of ours is compiled with libFuzzer's coverage instrumentation, so that the
# fuzzers are guided by the code they exercise and not only by the target files.
option(PORTICO_BUILD_FUZZ "Build the fuzz targets with libFuzzer (clang; the fuzz preset)" OFF)

if(PORTICO_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PORTICO_BUILD_FUZZ needs clang (libFuzzer); use the fuzz preset "
                        "after scripts/install-fuzz-deps")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
