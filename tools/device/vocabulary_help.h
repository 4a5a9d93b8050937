// What portico-device's --help adds to teach the message's vocabulary: the field
// names a NAME=VALUE argument may use and the values of Message_Type.
#pragma once

#include <string>

namespace portico::tools {

// The field names with their short names, from the protocol's name table, three to a line,
// then each Message_Type value with its meaning. Ends with a newline.
std::string VocabularyHelp();

}  // namespace portico::tools
