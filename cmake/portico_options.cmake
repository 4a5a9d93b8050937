# Shared INTERFACE targets: every target of ours links portico_warnings, and the
# sanitizer flags of the chosen preset ride along on the same target.
add_library(portico_warnings INTERFACE)
target_compile_options(portico_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)

set(PORTICO_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(PORTICO_SANITIZE)
  target_compile_options(portico_warnings INTERFACE
    -fsanitize=${PORTICO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all
    # The sanitizers' instrumentation makes g++ 12 report uninitialised reads inside
    # Boost.Beast's parser that the optimiser invents; the release build stays silent.
    -Wno-maybe-uninitialized)
  target_link_options(portico_warnings INTERFACE -fsanitize=${PORTICO_SANITIZE})
endif()
