#include <algorithm>
#include <bit>
#include <thread>

#include "platform/thread.hpp"
#include "platform/windows/win32.hpp"

namespace vellumry::platform {

std::size_t usable_cores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  std::size_t cores = 0;
  // The mask covers the process's processor group, which is where its
  // threads run unless they are moved.
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
    cores = static_cast<std::size_t>(std::popcount(static_cast<unsigned long long>(process)));
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return std::max<std::size_t>(1, cores);
}

}  // namespace vellumry::platform
