#pragma once
// The program's failures carry a severity, the same scale as every alert.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kv {

enum Severity : std::int8_t {
    SevDebug = 1,     // "Отладка"
    SevInfo = 2,      // "Информация"
    SevWarning = 3,   // "Предупреждение"
    SevError = 4,     // "Ошибка"
    SevCritical = 5,  // "Критическая ошибка"
};

class ERecorderException : public std::runtime_error {
public:
    ERecorderException(const std::string& message, std::int8_t severity)
        : std::runtime_error(message), Severity(severity) {}
    ERecorderException(const char* message, std::int8_t severity)
        : std::runtime_error(message), Severity(severity) {}
    std::int8_t Severity;
};

/// A failed file or device operation. The message gets string 16200 and the system's text
/// for the calling thread's last error appended, so it must be built right after the call
/// that failed.
class EIOError : public ERecorderException {
public:
    EIOError(const std::string& message, std::int8_t severity);
    EIOError(const char* message, std::int8_t severity) : EIOError(std::string(message), severity) {}
    /// For a failure whose code is known rather than left as the last error.
    EIOError(const std::string& message, std::int8_t severity, std::uint32_t code);
    /// The station code of the failure, as it was when the exception was built.
    std::uint32_t Code = 0;
};

class ERuntimeError : public ERecorderException {
public:
    ERuntimeError(const std::string& message, std::int8_t severity)
        : ERecorderException(message, severity) {}
};

class EInvalidValue : public ERecorderException {
public:
    EInvalidValue(const char* message, std::int8_t severity)
        : ERecorderException(message, severity) {}
};

/// The two plain-text failures of the record export: "Cancelled by user" from the decoder
/// and "Attempt to create already opened WAV file" from the WAV writer.
class ETextException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr const char* CancelledByUser = "Cancelled by user";

}  // namespace kv
