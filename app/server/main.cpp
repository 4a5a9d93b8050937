/*
 * Parses the options, applies the code page, then hands over to the headless server or the window,
 * whose result becomes the exit status.
 */
#include "app/console/headless_server.h"
#include "app/console/log_output.h"
#include "app/core/code_page_option.h"
#include "app/gui/run_window.h"
#include "app/server/command_line.h"

#include <clocale>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const auto Parsed = portico::server::ParseCommandLine(argc, argv, std::cout, std::cerr);
  // Options are absent after --help or --version, with status 0, as well as after bad usage, with
  // status 2.
  if (!Parsed.Options) return Parsed.Exit_Status;
  // Both front ends decode with the code page the command line names.
  if (!portico::app::ApplyCodePageOption(Parsed.Options->Code_Page, "portico-server", std::cerr))
    return 2;
  if (Parsed.Options->Headless) {
    portico::console::TFdOutput Log(STDOUT_FILENO);
    return portico::console::RunServer(*Parsed.Options, Log, std::cerr);
  }
  return portico::gui::RunWindow(argc, argv, *Parsed.Options, std::cerr);
}
