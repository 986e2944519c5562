#pragma once
// The drives a list of records can be searched on: the station's drives in the order c to z,
// a, b, each with its volume label. The Recorder puts its hard disk and removable drives
// first; the Mixer shows them as they are.
#include <QString>
#include <string>
#include <vector>

namespace kv {

struct TDriveChoice {
    QString Caption;
    std::string Letters;  // the drive letters the choice scans
};

/// Every drive of the station that is not among taken, as "x:\ [label]".
std::vector<TDriveChoice> StationDriveChoices(const std::string& taken = {});

}  // namespace kv
