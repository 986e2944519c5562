// Uninstall: takes the package "KV 7000" off this computer. The records, the journal, the copy
// queue, the program log and the settings of other programs stay.
#include <cstring>
#include <string>
#include <vector>

#include "uninstall/questions.h"
#include "uninstall/runs.h"

int main(int argc, char** argv) {
    kv::uninstall::Toolkit toolkit(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], kv::uninstall::CopyMarker) == 0)
        return kv::uninstall::SecondRun(std::vector<std::string>(argv + 2, argv + argc));
    return kv::uninstall::RunUninstall();
}
