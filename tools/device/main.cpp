/*
 * Adopts the environment's locale, then leaves the work and the exit status to RunDevice.
 */
#include "tools/device/device_command.h"

#include <clocale>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  return portico::tools::RunDevice(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
