#include "engine/myregistry.h"

#include <limits>
#include <utility>

#include "engine/alerts.h"
#include "engine/strings.h"
#include "foundation/exceptions.h"

namespace kv {

TMyRegistry::TMyRegistry(std::string basePath, sys::Registry& registry)
    : registry_(registry), base_(std::move(basePath)), current_(base_) {}

bool TMyRegistry::OpenSubKey(const std::string& relative) {
    current_ = relative.empty() ? base_ : base_ + "\\" + relative;
    return true;
}

std::int32_t TMyRegistry::ReadInteger(const std::string& name, std::int32_t def) {
    std::int64_t value = 0;
    if (!registry_.readInt(current_, name, value)) {
        ReadFailed(name);
        return def;
    }
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value < low ? low : value > high ? high : value);
}

bool TMyRegistry::ReadBool(const std::string& name, bool def) {
    return ReadInteger(name, def ? 1 : 0) != 0;
}

std::string TMyRegistry::ReadString(const std::string& name, const std::string& def) {
    std::string value;
    if (registry_.readString(current_, name, value)) return value.empty() ? def : value;
    // Only a value that is there but cannot be read as text is worth telling.
    if (registry_.valueExists(current_, name)) ReadFailed(name);
    return def;
}

std::string TMyRegistry::ReadStringBuf(const std::string& name, const std::string& def,
                                       std::size_t capacity) {
    return CutToChars(ReadString(name, def), capacity > 0 ? capacity - 1 : 0);
}

bool TMyRegistry::WriteInteger(const std::string& name, std::int32_t value) {
    if (registry_.writeInt(current_, name, value)) return true;
    WriteFailed(name);
    return false;
}

bool TMyRegistry::WriteBool(const std::string& name, bool value) {
    return WriteInteger(name, value ? 1 : 0);
}

bool TMyRegistry::WriteString(const std::string& name, const std::string& value) {
    if (registry_.writeString(current_, name, value)) return true;
    WriteFailed(name);
    return false;
}

bool TMyRegistry::DeleteValue(const std::string& name) {
    if (!registry_.valueExists(current_, name) || registry_.deleteValue(current_, name)) {
        return true;
    }
    WriteFailed(name);
    return false;
}

std::vector<std::string> TMyRegistry::ValueNames() {
    return registry_.valueNames(current_);
}

void TMyRegistry::ReadFailed(const std::string& name) {
    PostAlert(LoadStr(EStr::RegistryReadError) + name, SevWarning);
}

void TMyRegistry::WriteFailed(const std::string& name) {
    PostAlert(LoadStr(EStr::RegistryWriteError) + name, SevError);
}

std::string CutToChars(const std::string& text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t chars = 0; i < text.size() && chars < count; ++chars) {
        ++i;  // past the lead byte, then past its continuation bytes
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

}  // namespace kv
