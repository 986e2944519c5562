#pragma once
// The settings' one way into the registry. A value that cannot be read gives its default and
// an alert (string 16300, severity 3); a write that fails gives an alert (string 16301,
// severity 4). Neither stops the caller.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace kv {

class TMyRegistry {
public:
    /// basePath: a key counted from the root, "Software\\Harkwell\\Recorder 1".
    explicit TMyRegistry(std::string basePath, sys::Registry& registry = sys::Registry::instance());

    /// Makes BasePath\relative the current key; an empty relative is BasePath itself.
    /// A key comes into being with its first value, so opening creates nothing on disk.
    bool OpenSubKey(const std::string& relative);
    const std::string& CurrentKey() const { return current_; }
    const std::string& BasePath() const { return base_; }

    /// Out of the 32-bit range, a stored number is held at the nearest end of it.
    std::int32_t ReadInteger(const std::string& name, std::int32_t def);
    /// Any number but 0 is true.
    bool ReadBool(const std::string& name, bool def);
    /// A missing or empty value gives def without an alert; one of another kind alerts.
    std::string ReadString(const std::string& name, const std::string& def);
    /// ReadString cut to what a field of capacity characters holds with its terminator.
    std::string ReadStringBuf(const std::string& name, const std::string& def,
                              std::size_t capacity);

    bool WriteInteger(const std::string& name, std::int32_t value);
    bool WriteBool(const std::string& name, bool value);
    bool WriteString(const std::string& name, const std::string& value);
    /// Removes a value of the current key; one that is not there is no failure.
    bool DeleteValue(const std::string& name);
    /// Names of the values of the current key.
    std::vector<std::string> ValueNames();

    sys::Registry& Registry() { return registry_; }

private:
    void ReadFailed(const std::string& name);
    void WriteFailed(const std::string& name);

    sys::Registry& registry_;
    std::string base_;
    std::string current_;
};

/// The first count characters of a UTF-8 text (a character is one byte of the fixed fields
/// that records and headers keep it in).
std::string CutToChars(const std::string& text, std::size_t count);

}  // namespace kv
