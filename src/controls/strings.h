#pragma once
// Ids of the texts that the shared controls load from the program's string table. The texts
// are in strings.cpp; the Recorder and the Mixer install them at start.
#include <string>

#include "platform/strings.h"

namespace kv {

enum class CStr : int {
    // About box.
    AboutCaption = 1400,      // "О программе..."
    AboutProductName = 1401,  // "Product Name"
    AboutVersion = 1402,      // "Version"
    AboutCopyright = 1403,    // "Copyright"
    AboutComments = 1404,     // "Comments"
    AboutMemStatus = 1406,    // "-"
    AboutOK = 1407,           // "OK"
    AboutFreePageFile = 1408, // "В файле подкачки свободно "
    AboutMegabytes = 1409,    // " Мб"
    // Channel grid lamps.
    ChannelSilent = 7000,     // "Канал слишком долго молчит!"
    ChannelRecording = 7001,  // "Записывает "
    ChannelReady = 7002,      // "Готов к записи "
    ChannelAbsent = 7003,     // "Нет устройства"
    // Help window.
    HelpCaption = 7010,       // "Справка"
    HelpFileMissing = 7011,   // "Файл справки не найден: "
};

inline std::string LoadStr(CStr id) { return sys::loadString(static_cast<int>(id)); }

/// Installs the controls' texts into the program's table (the Recorder and the Mixer).
void installControlsStrings();

}  // namespace kv
