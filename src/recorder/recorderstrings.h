#pragma once
// Ids of the Recorder's own texts, one line per text, sorted by id. The texts are in
// recorderstrings.cpp; installRecorderStrings() puts them, with the foundation's and the
// engine's, into the program's table.
#include <QString>
#include <string>

#include "platform/strings.h"

namespace kv {

enum class RStr : int {
    AlertCaption = 0,          // "Окно сообщений"
    AlertCloseHint = 1,        // "Закрыть окно сообщений"
    AlertOnTopHint = 4,        // "Всегда наверху"
    AlertPopUpHint = 5,        // "Всплывать при новом сообщении"
    AlertBellHint = 6,         // "Сопровождать звуком"
    AlertOptionsHint = 7,      // "Настройка окна сообщений"
    AlertHelpHint = 9,         // "Справка"
    AlertCopy = 10,            // "Копировать"
    AlertProgramStarted = 14,  // "Программа запущена "
    AlertSettingsNotSaved = 16,  // "Ошибка при сохранении настроек окна сообщений"
    AlertWelcome = 18,               // the first two lines of the message list
    AlertOptionsCaption = 600,       // "Настройка окна сообщений"
    AlertOptionsWindow = 601,        // "Окно сообщений" (group)
    AlertOptionsOnTop = 602,         // "Всегда наверху"
    AlertOptionsPopUp = 603,         // "Всплывать при сообщении"
    AlertOptionsBeep = 604,          // "Звуковое сопровождение"
    AlertOptionsShowLevel = 608,     // "Показывать сообщения от уровня:"
    AlertOptionsLevels = 609,        // the five severity names, one a line
    AlertOptionsLog = 610,           // "Журнал" (group)
    AlertOptionsUseLog = 611,        // "Записывать в журнал"
    AlertOptionsClearLog = 612,      // "Стирать журнал при запуске"
    AlertOptionsLogFile = 613,       // "Файл журнала:"
    AlertOptionsLogLevel = 614,      // "Записывать сообщения от уровня:"
    AlertOptionsLogLevels = 615,     // the five severity names, one a line
    AlertOptionsCancel = 616,        // "Отмена"
    AlertOptionsOk = 617,            // "OK"
    AlertOptionsDefaults = 618,      // "По умолчанию"
    AlertOptionsHelp = 619,          // "&Справка"
    AlertOptionsBrowse = 620,        // "Выбрать файл журнала"
    AlertOptionsBrowseTitle = 622,   // "Список"
    AlertOptionsBrowseFilter = 623,  // "Все файлы (*.*)|*.*|Журнал (*.log)|*.log"
};

inline std::string LoadStr(RStr id) {
    return sys::loadString(static_cast<int>(id));
}
inline QString QStr(RStr id) {
    return QString::fromStdString(LoadStr(id));
}

/// Installs the foundation's, the engine's and the Recorder's texts into the program's table.
void installRecorderStrings();

}  // namespace kv
