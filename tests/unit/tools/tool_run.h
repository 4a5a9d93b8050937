// Running a tool's entry point in process, as its main would, and keeping what it wrote.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace portico::tools::test {

struct TToolRun {
  int Status = 0;
  std::string Out;
  std::string Err;
};

// Calls Entry(Argc, Argv, Out, Err) with Program and Args as the command line.
template <typename TEntry>
TToolRun RunEntry(const char* Program, std::vector<std::string> Args, TEntry&& Entry) {
  Args.insert(Args.begin(), Program);
  std::vector<const char*> Argv;
  for (const std::string& A : Args) Argv.push_back(A.c_str());
  std::ostringstream Out;
  std::ostringstream Err;
  TToolRun R;
  R.Status = Entry(static_cast<int>(Argv.size()), Argv.data(), Out, Err);
  R.Out = Out.str();
  R.Err = Err.str();
  return R;
}

}  // namespace portico::tools::test
