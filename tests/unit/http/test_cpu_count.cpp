// The CPUs the server sizes its I/O pool to: the cgroup texts it parses and the affinity
// mask it counts.
#include "http/server/cpu_count.h"

#include <gtest/gtest.h>

#include <optional>
#include <sched.h>
#include <thread>

namespace portico::http {
namespace {

// The two numbers are quota and period, and the limit is their quotient rounded up: 150000 over
// 100000 is 1.5 CPUs and gives 2, and 1 over 100000 still gives 1, so a limit is never 0. nullopt
// covers "max" as well as text that isn't two usable numbers: a missing or third number, a sign,
// an exponent, an overflow or a zero on either side.
TEST(CpuCount, CpuMaxTextGivesTheQuotaRoundedUp) {
  struct {
    const char* text;
    std::optional<unsigned> cpus;
  } const Cases[] = {
      {"max 100000\n", std::nullopt},
      {"200000 100000\n", 2},
      {"150000 100000", 2},
      {"50000 100000\n", 1},
      {"1 100000", 1},
      {"400000 50000", 8},
      {"  300000 100000  \n", 3},
      {"0 100000", std::nullopt},
      {"-5 100000", std::nullopt},
      {"100000 0", std::nullopt},
      {"100000", std::nullopt},
      {"", std::nullopt},
      {"max", std::nullopt},
      {"2e5 100000", std::nullopt},
      {"200000 100000 7", std::nullopt},
      {"99999999999999999999999 100000", std::nullopt},
      // A quota of many times the period is capped rather than wrapped.
      {"9223372036854775807 1", 1u << 20},
  };
  for (auto const& Case : Cases) {
    EXPECT_EQ(CpuMaxLimit(Case.text), Case.cpus) << '"' << Case.text << '"';
  }
}

// The same rounding with the two numbers in texts of their own: 250000 over 100000 is 2.5 and
// gives 3. A quota of -1 means no limit, and an empty or non-numeric text gives nullopt too.
TEST(CpuCount, CfsQuotaFilesGiveTheQuotaRoundedUp) {
  struct {
    const char* quota;
    const char* period;
    std::optional<unsigned> cpus;
  } const Cases[] = {
      {"-1\n", "100000\n", std::nullopt}, {"200000\n", "100000\n", 2},
      {"250000\n", "100000\n", 3},        {"10000\n", "100000\n", 1},
      {"200000\n", "0\n", std::nullopt},  {"", "100000\n", std::nullopt},
      {"200000\n", "", std::nullopt},     {"lots\n", "100000\n", std::nullopt},
  };
  for (auto const& Case : Cases) {
    EXPECT_EQ(CfsQuotaLimit(Case.quota, Case.period), Case.cpus)
        << '"' << Case.quota << "\" / \"" << Case.period << '"';
  }
}

// Each line reads id:controllers:path. An empty controller selects the line whose list is empty,
// and "cpu" must equal a whole entry of the comma-separated list. The path is all that follows the
// second colon, so it may hold colons itself; an empty result means that no line fits or that its
// path doesn't start with a slash.
TEST(CpuCount, CgroupPathComesFromTheLineOfItsHierarchy) {
  std::string const Hybrid =
      "12:pids:/user.slice\n"
      "4:cpu,cpuacct:/system.slice/portico.service\n"
      "3:cpuset:/\n"
      "1:name=systemd:/system.slice/portico.service\n"
      "0::/system.slice/portico.service\n";
  struct {
    const char* name;
    std::string text;
    const char* controller;
    const char* path;
  } const Cases[] = {
      {"unified", "0::/user.slice/user-1000.slice/session-3.scope\n", "",
       "/user.slice/user-1000.slice/session-3.scope"},
      {"unified root in a namespace", "0::/\n", "", "/"},
      {"unified without a final newline", "0::/a/b", "", "/a/b"},
      {"unified path holding colons", "0::/a:b/c\n", "", "/a:b/c"},
      {"hybrid, unified line", Hybrid, "", "/system.slice/portico.service"},
      {"hybrid, v1 cpu in a list", Hybrid, "cpu", "/system.slice/portico.service"},
      {"v1 cpuacct is not cpu", "4:cpuacct:/x\n", "cpu", ""},
      {"v1 cpuset is not cpu", "3:cpuset:/x\n", "cpu", ""},
      {"v1 only, no unified line", "4:cpu,cpuacct:/x\n", "", ""},
      {"named hierarchy is not unified", "1:name=systemd:/x\n", "", ""},
      {"no colons", "garbage\n", "", ""},
      {"one colon", "0:/x\n", "", ""},
      {"relative path", "0::x\n", "", ""},
      {"empty", "", "cpu", ""},
  };
  for (auto const& Case : Cases) {
    EXPECT_EQ(CgroupPath(Case.text, Case.controller), Case.path) << Case.name;
  }
}

// Runs Check on a thread of its own whose affinity is the first CPU this process may use,
// so that the test's other threads keep theirs.
template <typename Check>
void OnOneCpu(Check Run) {
  // Pid 0 in the affinity calls below means the calling thread, so only this thread is narrowed. A
  // failed ASSERT returns from the lambda alone, which skips Run.
  std::thread Thread([&] {
    cpu_set_t Mask;
    CPU_ZERO(&Mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof Mask, &Mask), 0);
    int First = 0;
    while (First < CPU_SETSIZE && !CPU_ISSET(First, &Mask)) ++First;
    ASSERT_LT(First, CPU_SETSIZE);
    cpu_set_t One;
    CPU_ZERO(&One);
    CPU_SET(First, &One);
    ASSERT_EQ(sched_setaffinity(0, sizeof One, &One), 0);
    Run();
  });
  Thread.join();
}

TEST(CpuCount, AffinityCountFollowsTheMask) {
  unsigned const Before = AffinityCpuCount();
  ASSERT_GE(Before, 1u);
  EXPECT_LE(Before, std::thread::hardware_concurrency());
  OnOneCpu([] {
    EXPECT_EQ(AffinityCpuCount(), 1u);
    // A quota never raises the count above the mask's.
    EXPECT_EQ(UsableCpuCount(), 1u);
  });
  // The narrowed thread has ended, and this thread's own mask was never touched.
  EXPECT_EQ(AffinityCpuCount(), Before);
  EXPECT_GE(UsableCpuCount(), 1u);
  EXPECT_LE(UsableCpuCount(), Before);
}

}  // namespace
}  // namespace portico::http
