#pragma once
// The archive page's texts in the string table, for the page and its rules.

namespace kv::archivetext {

enum : int {
    StrOf = 10394,             // " из "
    StrDevice = 10396,         // "Устройство "
    StrHintTitle = 10406,      // the attribute list's hint, then its parts
    StrHintAny = 10407,
    StrHintOnly = 10408,
    StrHintFirstPart = 10409,  // 10409 to 10418: unticked and ticked text of each item
    StrShown = 10420,
    StrRecords = 10421,
    StrSelected = 10422,
    StrHardDisk = 10423,
    StrFirstFilterItem = 10425,  // 10425 to 10429: the five attribute items
};
constexpr int AttributeItems = 5;

}  // namespace kv::archivetext
