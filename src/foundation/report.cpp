#include "foundation/report.h"

#include <cstdio>
#include <mutex>

namespace kv {

namespace {
std::mutex hookMutex;
ReportHook& hook() {
    static ReportHook h;
    return h;
}
}  // namespace

void setReportHook(ReportHook h) {
    std::lock_guard lock(hookMutex);
    hook() = std::move(h);
}

void report(const std::string& text, std::int8_t severity) {
    ReportHook h;
    {
        std::lock_guard lock(hookMutex);
        h = hook();
    }
    if (h) {
        h(text, severity);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

}  // namespace kv
