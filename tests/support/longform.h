#pragma once
// The proofs that take long run a short form under ./test and their long form under
// scripts/prove, which sets KV7000_PROVE=long.
#include <cstdlib>
#include <string>

namespace kv::test {

inline bool LongForm() {
    const char* v = std::getenv("KV7000_PROVE");
    return v != nullptr && std::string(v) == "long";
}

}  // namespace kv::test
