#include <clocale>
#include <iostream>

#include "app/console/headless_server.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::ios::sync_with_stdio(false);  // standard output is the log: buffered, flushed when idle
  return portico::console::RunServer(argc, argv, std::cout, std::cerr);
}
