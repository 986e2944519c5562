#pragma once
// Files that hold recorded speech for a while and must be seen by nobody but their owner: a
// folder closed to others (0700) and files in it readable by the owner alone (0600).
#include <string>

namespace kv::sys {

/// Makes a folder at a host path that only this user can enter. An existing one is taken when
/// it is a real folder (not a symbolic link) owned by this user; it is then closed to others.
/// False otherwise, with lastError() set.
bool makePrivateFolder(const std::string& hostPath);
/// A new private folder "<system temporary folder>/<prefix>XXXXXX"; empty when none could be
/// made.
std::string makePrivateTempFolder(const std::string& prefix);
/// Creates a new empty file "<prefix><unique>.tmp" in folder, readable and writable by its
/// owner only. Its host path, or empty with lastError() set.
std::string createPrivateFile(const std::string& folder, const std::string& prefix);

}  // namespace kv::sys
