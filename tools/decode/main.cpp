#include <clocale>
#include <iostream>

#include "tools/decode/decode_command.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  return portico::tools::RunDecode(argc, argv, std::cin, std::cout, std::cerr);
}
