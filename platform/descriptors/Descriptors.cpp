#include "platform/descriptors/Descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace zel::descriptors {

namespace {

// The kernel's bound on descriptors per process: a soft limit above it is
// refused even when the hard limit is unlimited.
rlim_t kernelMost() {
    unsigned long most = 0;
    std::ifstream("/proc/sys/fs/nr_open") >> most;
    return most > 0 ? static_cast<rlim_t>(most) : static_cast<rlim_t>(1) << 20;
}

} // namespace

bool raiseSoftLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kernelMost() : limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted)
        return true;
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

size_t openNow() {
    if (DIR* dir = opendir("/proc/self/fd")) {
        size_t n = 0;
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                ++n;
        closedir(dir);
        return n - 1; // the listing's own descriptor
    }
    // Without /proc, every number below the limit is asked after.
    struct rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    const long highest =
        limit.rlim_cur == RLIM_INFINITY ? sysconf(_SC_OPEN_MAX) : static_cast<long>(limit.rlim_cur);
    size_t n = 0;
    for (long fd = 0; fd < highest; ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) != -1)
            ++n;
    return n;
}

size_t leftNow() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return static_cast<size_t>(-1);
    const size_t open = openNow();
    const auto soft = static_cast<size_t>(limit.rlim_cur);
    return soft > open ? soft - open : 0;
}

} // namespace zel::descriptors
