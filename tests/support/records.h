#pragma once
// Record files for tests: a header built by the station's own code, then the given codes.
#include <filesystem>
#include <string>

#include "foundation/record.h"

namespace kv::test {

/// A record's information with plain values: station 1, channel index 3, 15 March 2004.
TFileInfo SampleInfo(int compression = 5);

/// Writes header + data to a host path; returns the path as text.
std::string WriteRecord(const std::filesystem::path& path, const TFileInfo& info,
                        const std::string& data);

}  // namespace kv::test
