// The error of portico-device's arguments and message building.
#pragma once

#include <stdexcept>

namespace portico::tools {

// An argument the tool cannot use, or a message that cannot travel in the chosen form (a
// byte a block cannot carry, a character outside the code page, malformed hex). what() is
// a complete message for standard error.
class TMessageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace portico::tools
