/*
 * Works out how many CPUs the process may use, as the smaller of its scheduler affinity and its
 * cgroup CPU quota, and never less than 1. UsableCpuCount combines the two; a source that cannot
 * be read or parsed drops out instead of failing the call. The quota side finds the process's
 * cgroup in /proc/self/cgroup, then takes the lowest limit from that folder up to the mount's
 * root. The text parsers take strings, not paths, so they work without the file system.
 */
#include "http/server/cpu_count.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <thread>

namespace portico::http {

namespace {

// Room for this many CPUs in the first try; the mask grows when the kernel's is larger.
constexpr int first_mask_size = 1024;
// The mask grows fourfold per try, from 1024 to exactly this size on the sixth.
constexpr int largest_mask_size = 1 << 20;

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t' || Text.front() == '\n'))
    Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\n'))
    Text.remove_suffix(1);
  return Text;
}

// The whole trimmed text must be one decimal number: "max", "12x", an empty text or a value beyond
// 64 bits gives nothing, while "-1" parses.
std::optional<std::int64_t> Whole(std::string_view Text) {
  Text = Trimmed(Text);
  std::int64_t Value = 0;
  auto const [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size()) return {};
  return Value;
}

// Rounds up, so a quota of 150000 in a period of 100000 gives 2 CPUs. A quota of zero or below,
// such as the -1 of cgroup v1, means no limit. Testing the remainder avoids the overflow that
// adding to Quota first could cause, and the clamp keeps the cast in range.
std::optional<unsigned> QuotaCpus(std::int64_t Quota, std::int64_t Period) {
  if (Quota <= 0 || Period <= 0) return {};
  std::int64_t const Cpus = Quota / Period + (Quota % Period != 0);
  return static_cast<unsigned>(std::clamp<std::int64_t>(Cpus, 1, 1 << 20));
}

std::optional<std::string> FileText(std::string const& Path) {
  std::ifstream File(Path);
  if (!File) return {};
  std::string Text{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
  return Text;
}

// The lowest of the limits found at Path and at each of its parents (a parent's quota
// binds its children too); Limit_At reads one folder's.
template <typename Limit_Reader>
std::optional<unsigned> LowestUpward(std::string const& Root, std::string Path,
                                     Limit_Reader Limit_At) {
  std::optional<unsigned> Lowest;
  while (true) {
    if (auto const Limit = Limit_At(Root + Path))
      Lowest = std::min(Lowest.value_or(*Limit), *Limit);
    // "/a/b" is read as "/a/b", "/a" and then "", the root itself. A path without a slash is cut
    // to empty, so the loop ends.
    if (Path.empty() || Path == "/") break;
    auto const Slash = Path.find_last_of('/');
    Path.resize(Slash == std::string::npos ? 0 : Slash);
  }
  return Lowest;
}

// The unified hierarchy (v2) is asked first; the v1 cpu controller is tried only when that yields
// no limit.
std::optional<unsigned> CgroupCpuLimit() {
  auto const Self = FileText("/proc/self/cgroup");
  if (!Self) return {};
  if (std::string const Path = CgroupPath(*Self); !Path.empty()) {
    auto const Limit = LowestUpward("/sys/fs/cgroup", Path, [](std::string const& Folder) {
      auto const Text = FileText(Folder + "/cpu.max");
      return Text ? CpuMaxLimit(*Text) : std::nullopt;
    });
    if (Limit) return Limit;
  }
  if (std::string const Path = CgroupPath(*Self, "cpu"); !Path.empty()) {
    for (char const* Root : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
      auto const Limit = LowestUpward(Root, Path, [](std::string const& Folder) {
        auto const Quota = FileText(Folder + "/cpu.cfs_quota_us");
        auto const Period = FileText(Folder + "/cpu.cfs_period_us");
        return Quota && Period ? CfsQuotaLimit(*Quota, *Period) : std::nullopt;
      });
      if (Limit) return Limit;
    }
  }
  return {};
}

}  // namespace

unsigned AffinityCpuCount() {
  for (int Size = first_mask_size; Size <= largest_mask_size; Size *= 4) {
    cpu_set_t* const Mask = CPU_ALLOC(Size);
    if (!Mask) return 0;
    std::size_t const Bytes = CPU_ALLOC_SIZE(Size);
    CPU_ZERO_S(Bytes, Mask);
    int const Result = sched_getaffinity(0, Bytes, Mask);
    int const Count = Result == 0 ? CPU_COUNT_S(Bytes, Mask) : 0;
    // Saved before CPU_FREE, which may change errno.
    int const Error = errno;
    CPU_FREE(Mask);
    if (Result == 0) return static_cast<unsigned>(Count);
    // EINVAL: the kernel's mask is larger than ours.
    if (Error != EINVAL) return 0;
  }
  return 0;
}

// Zero stands for unknown until the end: with 8 CPUs by affinity and a quota worth 2 the result is
// 2, and with no count at all the quota alone decides.
unsigned UsableCpuCount() {
  unsigned Cpus = AffinityCpuCount();
  if (Cpus == 0) Cpus = std::thread::hardware_concurrency();
  if (auto const Limit = CgroupCpuLimit()) Cpus = Cpus ? std::min(Cpus, *Limit) : *Limit;
  return std::max(1u, Cpus);
}

// Expects "quota period"; "max 100000" gives nothing because its quota is not a number.
std::optional<unsigned> CpuMaxLimit(std::string_view Cpu_Max) {
  Cpu_Max = Trimmed(Cpu_Max);
  auto const Space = Cpu_Max.find(' ');
  if (Space == std::string_view::npos) return {};
  auto const Quota = Whole(Cpu_Max.substr(0, Space));
  auto const Period = Whole(Cpu_Max.substr(Space + 1));
  if (!Quota || !Period) return {};
  return QuotaCpus(*Quota, *Period);
}

std::optional<unsigned> CfsQuotaLimit(std::string_view Quota, std::string_view Period) {
  auto const Q = Whole(Quota);
  auto const P = Whole(Period);
  if (!Q || !P) return {};
  return QuotaCpus(*Q, *P);
}

// An empty Controller selects the v2 line, such as "0::/app"; otherwise the first line listing
// that controller wins. The result is empty when no line fits.
std::string CgroupPath(std::string_view Proc_Self_Cgroup, std::string_view Controller) {
  while (!Proc_Self_Cgroup.empty()) {
    auto const End = Proc_Self_Cgroup.find('\n');
    std::string_view const Line = Proc_Self_Cgroup.substr(0, End);
    Proc_Self_Cgroup.remove_prefix(End == std::string_view::npos ? Proc_Self_Cgroup.size()
                                                                 : End + 1);
    // hierarchy-id:controller-list:path; the path may itself hold colons.
    auto const First = Line.find(':');
    if (First == std::string_view::npos) continue;
    auto const Second = Line.find(':', First + 1);
    if (Second == std::string_view::npos) continue;
    std::string_view const Id = Line.substr(0, First);
    std::string_view Controllers = Line.substr(First + 1, Second - First - 1);
    std::string_view const Path = Line.substr(Second + 1);
    if (Path.empty() || Path.front() != '/') continue;
    if (Controller.empty()) {
      if (Id == "0" && Controllers.empty()) return std::string(Path);
      continue;
    }
    while (!Controllers.empty()) {
      auto const Comma = Controllers.find(',');
      // Compares whole names, so "cpu" matches in "cpu,cpuacct" but not in "cpuset".
      if (Controllers.substr(0, Comma) == Controller) return std::string(Path);
      if (Comma == std::string_view::npos) break;
      Controllers.remove_prefix(Comma + 1);
    }
  }
  return {};
}

}  // namespace portico::http
