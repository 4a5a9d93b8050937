#include "tools/ctl/api_token.h"
#include "tools/ctl/ctl_command.h"

#include <clocale>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  return portico::tools::ctl::RunCtl(argc, argv, std::cout, std::cerr,
                                     std::getenv(portico::tools::ctl::Token_Variable));
}
