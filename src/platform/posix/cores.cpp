#include <sched.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/thread.hpp"

namespace vellumry::platform {

namespace {

#if defined(__linux__)
std::size_t whole_cores(unsigned long long quota, unsigned long long period) {
  return period > 0 && quota > 0 ? static_cast<std::size_t>((quota + period - 1) / period) : 0;
}

// The CPU quota of this process's cgroup and of those around it, the
// tightest, as whole processors rounded up; 0 when there is none or it
// cannot be read. cgroup v2 keeps it in cpu.max ("max" or "QUOTA PERIOD"),
// v1 in the cpu controller's cpu.cfs_quota_us (-1: none) and cfs_period_us.
std::size_t cgroup_quota_cores() {
  std::ifstream membership("/proc/self/cgroup");
  std::string line;
  std::string unified;
  std::string v1;
  while (std::getline(membership, line)) {
    if (line.starts_with("0::")) unified = line.substr(3);
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    if (controllers.find(",cpu,") != std::string::npos) v1 = line.substr(second + 1);
  }
  std::size_t cores = 0;
  const auto tighten = [&](std::size_t n) {
    if (n > 0 && (cores == 0 || n < cores)) cores = n;
  };
  const auto walk_up = [](std::string& group) {
    if (group.empty() || group == "/") return false;
    const auto slash = group.find_last_of('/');
    group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    return true;
  };
  for (std::string group = unified; !group.empty();) {
    std::ifstream limit("/sys/fs/cgroup" + group + "/cpu.max");
    std::string quota;
    unsigned long long period = 0;
    if (limit >> quota >> period && quota != "max") {
      unsigned long long q = 0;
      std::istringstream(quota) >> q;
      tighten(whole_cores(q, period));
    }
    if (!walk_up(group)) break;
  }
  for (std::string group = v1; !group.empty();) {
    std::ifstream quota_file("/sys/fs/cgroup/cpu" + group + "/cpu.cfs_quota_us");
    std::ifstream period_file("/sys/fs/cgroup/cpu" + group + "/cpu.cfs_period_us");
    long long quota = 0;
    unsigned long long period = 0;
    if (quota_file >> quota && period_file >> period && quota > 0)
      tighten(whole_cores(static_cast<unsigned long long>(quota), period));
    if (!walk_up(group)) break;
  }
  return cores;
}
#endif

}  // namespace

std::size_t usable_cores() {
  std::size_t cores = 0;
#if defined(__linux__)
  // A set large enough for any machine: the fixed cpu_set_t stops at 1024.
  constexpr int kMost = 8192;
  cpu_set_t* set = CPU_ALLOC(kMost);
  if (set) {
    const std::size_t size = CPU_ALLOC_SIZE(kMost);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) cores = static_cast<std::size_t>(CPU_COUNT_S(size, set));
    CPU_FREE(set);
  }
  if (const std::size_t quota = cgroup_quota_cores(); quota > 0 && (cores == 0 || quota < cores)) cores = quota;
#endif
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return std::max<std::size_t>(1, cores);
}

}  // namespace vellumry::platform
