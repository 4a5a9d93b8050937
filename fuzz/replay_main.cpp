// The entry point of a fuzz target when it is built without libFuzzer (the ordinary g++
// build): runs LLVMFuzzerTestOneInput once on every file named on the command line, and
// on every file in every folder named there, so that the seed corpus and the saved
// crash inputs replay as an ordinary test. A failing input aborts inside the target;
// its name is printed first so that the test's output tells which one it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);

namespace {

namespace fs = std::filesystem;

bool ReplayFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    std::cerr << "replay: cannot read " << Path.string() << '\n';
    return false;
  }
  const std::vector<char> Content((std::istreambuf_iterator<char>(In)),
                                  std::istreambuf_iterator<char>());
  std::cerr << "replay: " << Path.string() << " (" << Content.size() << " bytes)\n";
  // A copy of exactly Size bytes, so that a read past the input's end is caught by the
  // sanitizers of a sanitizer build as it would be under libFuzzer.
  const auto Input = std::make_unique<std::uint8_t[]>(Content.size());
  std::copy(Content.begin(), Content.end(), Input.get());
  LLVMFuzzerTestOneInput(Input.get(), Content.size());
  return true;
}

}  // namespace

int main(int Argc, char** Argv) {
  std::size_t Replayed = 0;
  bool Ok = true;
  for (int i = 1; i < Argc; ++i) {
    const fs::path Arg(Argv[i]);
    std::error_code Error;
    if (fs::is_directory(Arg, Error)) {
      std::vector<fs::path> Files;
      for (const auto& Entry : fs::directory_iterator(Arg))
        if (Entry.is_regular_file()) Files.push_back(Entry.path());
      std::sort(Files.begin(), Files.end());
      for (const auto& File : Files) {
        Ok = ReplayFile(File) && Ok;
        ++Replayed;
      }
    } else if (fs::exists(Arg, Error)) {
      Ok = ReplayFile(Arg) && Ok;
      ++Replayed;
    }
    // A folder that does not exist (no crash saved yet) replays nothing.
  }
  std::cerr << "replay: " << Replayed << " inputs\n";
  return Ok ? 0 : 1;
}
