#pragma once
// Ids of the texts that the record foundation loads from the program's string table.
// The texts themselves are in strings.cpp; the Recorder and the Mixer install them.
#include <string>

#include "platform/strings.h"

namespace kv {

enum class Str : int {
    TimeSetError = 15004,        // "Ошибка установки времени файла "
    UndefinedChannel = 15012,    // "Неопределенный канал"
    UndefinedMachine = 15013,    // "Неопределенная машина"
    DamagedHeader = 15014,       // "Заголовок испорчен !"
    DescChannelNo = 15015,
    DescChannel = 15016,
    DescOnBoard = 15017,
    DescName = 15018,
    DescType = 15019,
    DescCompression = 15020,
    DescKeep = 15021,
    DescDays = 15022,
    HeaderTemplate = 15023,
    Voice = 15024,
    Telemetry = 15025,
    Days11to19 = 15026,
    Days0or5to9 = 15027,
    Days1 = 15028,
    Days2to4 = 15029,
    Hours5 = 15030,
    Hours1 = 15031,
    Hours2 = 15032,
    Minutes5 = 15033,
    Minutes1 = 15034,
    Minutes2 = 15035,
    Seconds5 = 15036,
    Seconds1 = 15037,
    Seconds2 = 15038,
    SystemMessage = 16200,       // "\nСистемное сообщение: "
    FatalCaption = 16201,        // "ABOCT !"
    FileOpenError = 16700,       // "Ошибка открытия файла "
    UnsupportedCompression = 16701,
    HeaderTooShort = 16702,
    WavTooLarge = 16703,
    ExportOntoSource = 16704,
};

inline std::string LoadStr(Str id) { return sys::loadString(static_cast<int>(id)); }

/// Installs the foundation's texts into the program's table (the Recorder and the Mixer).
void installFoundationStrings();

}  // namespace kv
