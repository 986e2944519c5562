// machine.toml as a person may write it: read into drives, ports and simulation; a file that
// does not parse, or names a drive wrongly, leaves the defaults with the problem's line.
#include <cctype>

#include "platform/station.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kv;
    static const auto folder = fuzz::Station() / "machine";
    static const bool made = std::filesystem::create_directories(folder);
    (void)made;
    fuzz::WriteFile(folder / "machine.toml", data, size);
    const sys::Machine machine = sys::Machine::load(folder);
    fuzz::Check(!machine.drives().empty(), "a machine always has a drive");
    if (machine.problem()) {
        fuzz::Check(machine.drives().size() == 1 && machine.drive('c') != nullptr,
                    "a machine file with a problem leaves the default drive");
        fuzz::Check(machine.problem()->line >= 0, "a problem has a line");
    }
    for (const auto& [letter, drive] : machine.drives()) {
        fuzz::Check(letter >= 'a' && letter <= 'z' && drive.letter == letter,
                    "drives are lower-case letters");
        fuzz::Check(machine.drive(static_cast<char>(std::toupper(letter))) == &drive,
                    "a drive is found in either case");
    }
    (void)machine.letters();
    for (const char* port : {"COM1", "com4", "COM9"}) (void)machine.port(port);
    return 0;
}
