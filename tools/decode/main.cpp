#include "tools/decode/decode_command.h"

#include <clocale>
#include <iostream>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // The standard streams' own buffers let a capture on standard input be read in chunks.
  std::ios::sync_with_stdio(false);
  return portico::tools::RunDecode(argc, argv, std::cin, std::cout, std::cerr);
}
