#pragma once
// A seam for proving the station against failing disks: when a test arms it, the Nth file
// operation of the platform layer (or every one from the Nth on) fails with the error the test
// chose, exactly as a failing disk would make it fail. Unarmed it costs one atomic load.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kv::sys::faults {

enum class Op : std::uint8_t {
    Open,
    Write,
    Sync,
    Truncate,
    Close,
    CreateFolder,
    RemoveFolder,
    Delete,
    Rename,
    SetAttributes,
    SetTimes,
    Copy,
};
const char* OpName(Op op);

struct Plan {
    std::uint64_t at = 1;          // the operation that fails first, counted from 1
    bool lasting = false;          // every operation from `at` on fails, not only that one
    std::uint32_t error = 29;      // the station's error code left as the last error
    std::string under;             // host folder; only operations on paths inside it count
};

/// Starts counting from zero with the plan in force.
void Arm(const Plan& plan);
/// Ends the faults; the counts stay readable.
void Disarm();
/// Operations counted and operations made to fail since the last Arm.
std::uint64_t Counted();
std::uint64_t Failed();
/// What failed first ("write c:/.../0315_140509.0103"), empty when nothing failed yet.
std::string FirstFailure();

/// Holds operations of one kind (every kind when none is given) on paths inside a folder, as
/// a drive that stops answering holds its caller: each waits until Release, or for `delay`
/// when one is given, and then goes on as usual. Independent of the failing plan.
struct Hold {
    std::optional<Op> op;
    std::string under;
    std::chrono::milliseconds delay{-1};
};
/// Adds a hold to those in force.
void HoldOperations(const Hold& hold);
/// Lets every held operation go on and holds no more.
void Release();
/// Operations held since the last HoldOperations, those waiting now included.
std::uint64_t HeldSoFar();

/// For the layer's own file code: true when this operation is to fail; the last error is
/// then set to the plan's error.
bool Inject(Op op, const std::string& hostPath);

}  // namespace kv::sys::faults
