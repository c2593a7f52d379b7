// SPDX-License-Identifier: MIT
#include "utils/diagnostics/memory_probe.h"

#include "utils/diagnostics/log.h"

#include <cmath>
#include <fstream>
#include <unistd.h>

namespace {
// Reads the resident size of this process from procfs and logs it in whole mebibytes, with the
// change since the last probe that succeeded. That last size starts at 0, so the first line shows
// the whole size as its change.
std::int64_t g_previousBytes = 0;

long long roundMb(std::int64_t bytes)
{
    return std::llround(double(bytes) / 1048576.0);  // halves away from zero
}
} // namespace

std::optional<std::int64_t> MemoryProbe::residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    // The first field is read only to get past it; the second counts resident pages, hence the
    // page size below.
    if (!(statm >> pages >> resident)) return std::nullopt;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return std::nullopt;
    return std::int64_t(resident) * pageSize;
}

namespace {
// The line after "🧠 [mem] ".
std::string formatMessage(std::int64_t residentBytes, std::int64_t previousBytes, std::string_view label)
{
    const long long size = roundMb(residentBytes);
    // Rounded from the byte difference, so it can disagree with the sizes shown: 10.4 MB then 10.6
    // MB prints 10, then 11 with (+0).
    const long long change = roundMb(residentBytes - previousBytes);
    std::string message = std::to_string(size) + " MB  (" + (change >= 0 ? "+" : "") + std::to_string(change) + ")  — ";
    message.append(label);
    return message;
}
} // namespace

std::string MemoryProbe::formatLine(std::int64_t residentBytes, std::int64_t previousBytes, std::string_view label)
{
    return "🧠 [mem] " + formatMessage(residentBytes, previousBytes, label);
}

void MemoryProbe::log(std::string_view label)
{
    try {
        const auto bytes = residentBytes();
        // An unreadable size keeps the previous value, so the next change spans the gap.
        if (!bytes) return;
        const std::string message = formatMessage(*bytes, g_previousBytes, label);
        g_previousBytes = *bytes;
        logDebug("🧠", "mem", message);
    } catch (...) {
    }
}
