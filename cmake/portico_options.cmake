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
endif()

include(${CMAKE_CURRENT_LIST_DIR}/portico_sanitizers.cmake)
