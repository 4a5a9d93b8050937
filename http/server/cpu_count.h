// How many CPUs this process may run on: the CPUs of its affinity mask (taskset, a
// container's cpuset, systemd's CPUAffinity=), fewer when its cgroup has a CPU quota.
// The server starts one I/O thread per such CPU; more threads than that only take turns
// on the same cores, and each turn costs a switch and a cold cache.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace portico::http {

// The CPUs the process may run on, at least 1: the affinity mask's count (the machine's
// when the mask cannot be read), lowered to the quota of the process's cgroup or of one of
// its parents when there is one.
unsigned UsableCpuCount();

// The CPUs in the calling thread's affinity mask; 0 when it cannot be read.
unsigned AffinityCpuCount();

// A cgroup v2 cpu.max text ("max 100000", "200000 100000"): the CPUs its quota allows,
// rounded up (at least 1); nothing when there is no quota or the text is not of that form.
std::optional<unsigned> CpuMaxLimit(std::string_view Cpu_Max);

// A cgroup v1 cpu.cfs_quota_us and cpu.cfs_period_us pair ("-1" for no quota): the CPUs the
// quota allows, rounded up (at least 1); nothing when there is none or a text is not a number.
std::optional<unsigned> CfsQuotaLimit(std::string_view Quota, std::string_view Period);

// The process's cgroup path from a /proc/self/cgroup text: the unified hierarchy's
// ("0::/path") when Controller is empty, else that of the v1 line whose controller list
// names Controller ("4:cpu,cpuacct:/path"); empty when there is no such line.
std::string CgroupPath(std::string_view Proc_Self_Cgroup, std::string_view Controller = {});

}  // namespace portico::http
