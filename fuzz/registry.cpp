// registry.toml as a person or another program may leave it: the Recorder's settings are
// read from it whole, and every value of its key is written back as read, as a save does.
// A file that parses must parse again afterwards and give back every value unchanged.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/options.h"
#include "platform/registry.h"
#include "support.h"

namespace {

using namespace kv;
using Value = std::variant<std::int64_t, std::string>;

struct Stored {
    std::string key, name;
    Value value;
};

std::optional<Value> Read(sys::Registry& reg, const std::string& key, const std::string& name) {
    std::int64_t number = 0;
    if (reg.readInt(key, name, number)) return number;
    std::string text;
    if (reg.readString(key, name, text)) return text;
    return std::nullopt;
}

void Collect(sys::Registry& reg, const std::string& key, int depth, std::vector<Stored>& out) {
    for (const auto& name : reg.valueNames(key)) {
        if (auto v = Read(reg, key, name)) out.push_back({key, name, *v});
    }
    if (depth == 0) return;
    for (const auto& sub : reg.subkeys(key)) Collect(reg, key + "\\" + sub, depth - 1, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto path = fuzz::Station() / "registry.toml";
    static const auto incoming = fuzz::Station() / "registry.toml.in";
    // A new file each time, as another program replaces it.
    fuzz::WriteFile(incoming, data, size);
    std::filesystem::rename(incoming, path);

    { TOptions options; (void)options.GetUserName(); }

    sys::Registry reg(path);
    if (reg.problem()) return 0;
    std::vector<Stored> values;
    Collect(reg, RecorderKey, 2, values);
    {
        sys::RegistryBatch batch(reg);
        for (const auto& v : values) {
            if (v.name.empty()) continue;
            if (const auto* n = std::get_if<std::int64_t>(&v.value))
                reg.writeInt(v.key, v.name, *n);
            else
                reg.writeString(v.key, v.name, std::get<std::string>(v.value));
        }
        fuzz::Check(batch.commit(), "values read from a file that parses are written back");
    }
    sys::Registry again(path);
    fuzz::Check(!again.problem(), "a file the registry wrote parses again");
    for (const auto& v : values) {
        if (v.name.empty()) continue;
        fuzz::Check(Read(again, v.key, v.name) == v.value, "a value written back reads the same");
    }
    return 0;
}
