#pragma once
// The station's registry: registry.toml in the station folder. A key is a table, a value an
// integer or a string; names ignore case. The file has mode 0600 and is replaced atomically
// under a lock, once per batch of writes, so that two programs keep each other's changes.
// A file that does not parse is reported with its line and never overwritten.
// Reads always see the file as it is on disk. An object may be used from any thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/station.h"

namespace kv::sys {

class Registry {
public:
    /// The registry of the current station folder.
    static Registry& instance();
    explicit Registry(std::filesystem::path file);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    /// Key paths are backslash-separated: "Software\\Harkwell\\Mixer".
    bool keyExists(const std::string& key);
    bool valueExists(const std::string& key, const std::string& name);
    /// Reads fail (false, FileNotFound) when the value is missing or of the other kind.
    bool readInt(const std::string& key, const std::string& name, std::int64_t& value);
    bool readString(const std::string& key, const std::string& name, std::string& value);
    std::vector<std::string> subkeys(const std::string& key);
    std::vector<std::string> valueNames(const std::string& key);

    /// Writes create the key and keep the spelling a name was first written with. Outside a
    /// batch each write is saved at once. Strings and names must be UTF-8 (else InvalidParameter).
    bool writeInt(const std::string& key, const std::string& name, std::int64_t value);
    bool writeString(const std::string& key, const std::string& name, const std::string& value);
    bool createKey(const std::string& key);
    /// Deleting what is missing fails with FileNotFound. A key goes with all its subkeys.
    bool deleteValue(const std::string& key, const std::string& name);
    bool deleteKey(const std::string& key);

    /// Writes between begin and commit are saved together, in order, when the outermost
    /// batch commits; reads of this object see them at once. The commit fails when a write
    /// of the batch failed.
    void beginBatch();
    bool commitBatch();

    /// Set while the file does not parse: reads give defaults, writes fail.
    std::optional<ParseProblem> problem();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// A station folder without settings starts from the first settings shipped beside the
/// program: the file is copied in with mode 0600. Settings already there are never touched.
/// False only when a copy was needed and failed (the station then starts without them).
bool installFirstSettings(const std::filesystem::path& shipped, const std::filesystem::path& target);
bool installFirstSettings();

/// Commits a batch when it leaves scope.
class RegistryBatch {
public:
    explicit RegistryBatch(Registry& r) : r_(r) { r_.beginBatch(); }
    ~RegistryBatch() {
        if (!done_) r_.commitBatch();
    }
    bool commit() {
        done_ = true;
        return r_.commitBatch();
    }
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

private:
    Registry& r_;
    bool done_ = false;
};

}  // namespace kv::sys
