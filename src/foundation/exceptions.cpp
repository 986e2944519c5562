#include "foundation/exceptions.h"

#include "foundation/strings.h"
#include "platform/errors.h"

namespace kv {

namespace {
// Captured before anything else can touch the thread's last error.
struct CapturedError {
    std::uint32_t code = sys::lastError();
};
std::string withSystemText(const std::string& message, std::uint32_t code) {
    return message + LoadStr(Str::SystemMessage) + sys::errorText(code);
}
}  // namespace

EIOError::EIOError(const std::string& message, std::int8_t severity)
    : EIOError(message, severity, CapturedError{}.code) {}

EIOError::EIOError(const std::string& message, std::int8_t severity, std::uint32_t code)
    : ERecorderException(withSystemText(message, code), severity), Code(code) {}

}  // namespace kv
