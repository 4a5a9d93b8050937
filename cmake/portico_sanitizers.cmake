# Sanitizer builds. The flags apply to every target in the tree (libraries, tools,
# tests), since a sanitizer must see all of the program's own code; they are kept apart
# from the warning flags so that a sanitizer build warns exactly like any other.
set(PORTICO_SANITIZE "" CACHE STRING
    "Sanitizers to build with: address,undefined or thread; empty for none")

if(PORTICO_SANITIZE)
  add_compile_options(-fsanitize=${PORTICO_SANITIZE} -fno-omit-frame-pointer)
  # A sanitizer's report names files and lines, which line tables give; full debug
  # information (RelWithDebInfo's -g, overridden by this later option) only makes these
  # builds slower to compile and link.
  add_compile_options(-g1)
  # -O1 is what the sanitizers' own guides advise: it keeps their reports' stacks exact and
  # compiles Beast's templates in about half the time of -O2, while the tests run nearly as
  # fast. The fuzz build keeps its -O2, which gives the fuzzers more runs in their time.
  if(NOT PORTICO_BUILD_FUZZ)
    add_compile_options(-O1)
  endif()
  add_link_options(-fsanitize=${PORTICO_SANITIZE})
  if(NOT PORTICO_SANITIZE MATCHES "thread")
    add_compile_options(-fno-sanitize-recover=all)
  endif()
  # The instrumentation makes g++ 12 report uninitialised reads inside Boost.Beast's
  # parser that the optimiser invents; the release build stays silent. (clang, in the
  # fuzz build, has no such warning and would reject the option.)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  if(PORTICO_SANITIZE MATCHES "thread")
    # g++ 12 warns that TSan does not instrument atomic_thread_fence, which Asio uses.
    add_compile_options(-Wno-tsan)
  endif()
endif()
