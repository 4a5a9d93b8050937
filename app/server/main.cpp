#include "app/console/headless_options.h"
#include "app/console/headless_server.h"
#include "app/gui/run_window.h"

#include <clocale>
#include <iostream>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::ios::sync_with_stdio(false);  // headless, standard output is the log: flushed when idle
  const auto Parsed = portico::console::ParseHeadlessOptions(argc, argv, std::cout, std::cerr);
  if (!Parsed.Options) return Parsed.Exit_Status;
  if (Parsed.Options->Headless)
    return portico::console::RunServer(*Parsed.Options, std::cout, std::cerr);
  return portico::gui::RunWindow(argc, argv, *Parsed.Options, std::cerr);
}
