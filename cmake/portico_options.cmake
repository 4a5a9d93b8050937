# Shared build settings.
#
# portico_warnings: every target of ours links it (PRIVATE) for the warning flags;
# PORTICO_WERROR turns them into errors (CI builds do).
add_library(portico_warnings INTERFACE)
target_compile_options(portico_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)

option(PORTICO_WERROR "Treat warnings as errors" OFF)
if(PORTICO_WERROR)
  target_compile_options(portico_warnings INTERFACE -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # g++ 12 at -O3 reports impossible overlapping copies inside std::basic_string's own
    # assignment once it is inlined (fixed in g++ 13); it stays a warning there.
    target_compile_options(portico_warnings INTERFACE -Wno-error=restrict)
  endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/portico_sanitizers.cmake)
