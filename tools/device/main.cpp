#include <unistd.h>

#include <clocale>
#include <iostream>

#include "tools/device/device_command.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  return portico::tools::RunDevice(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
