#pragma once
// Shared code tells the operator through one hook that each program binds: the Recorder to
// its alert queue, the Mixer to a message box, Transwav to standard error.
#include <cstdint>
#include <functional>
#include <string>

namespace kv {

using ReportHook = std::function<void(const std::string& text, std::int8_t severity)>;

/// Binds the hook; with none bound, reports go to standard error.
void setReportHook(ReportHook hook);
void report(const std::string& text, std::int8_t severity);

}  // namespace kv
