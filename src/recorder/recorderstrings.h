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
    DiskLogCaption = 2400,           // "Журналы"
    DiskLogDisksPage = 2401,         // "Журнал дисков"
    DiskLogEventsPage = 2402,        // "Журнал событий"
    DiskLogPrint = 2403,             // "Печать"
    DiskLogHelp = 2404,              // "Справка"
    DiskLogRefresh = 2405,           // "Обновить"
    DiskLogLoadBak = 2406,           // "Старый журнал"
    DiskLogDelete = 2407,            // "Удалить запись"
    DiskLogNoRecords = 2408,         // "Нет записей"
    DiskLogLabelColumn = 2409,       // "Метка диска"
    DiskLogFirstColumn = 2410,       // "Начало записи"
    DiskLogLastColumn = 2411,        // "Окончание записи"
    DiskLogLengthColumn = 2412,      // "Длина записи"
    DiskLogPrintDisksTitle = 2413,   // "  Журнал дисков"
    DiskLogPrintEventsTitle = 2414,  // "  Журнал событий"
    DiskLogPrintError = 2415,        // "Ошибка печати"
    DiskLogPrintErrorCaption = 2416, // "Ошибка!"
    DiskLogTimeFormat = 2417,        // "dd mmm yy г. hh ч. nn мин. "
    StatCaption = 3400,              // "Статистика хранения"
    StatTotal = 3401,                // "Объем используемых дисков"
    StatFree = 3402,                 // "Свободно"
    StatUsed = 3403,                 // "Занято записями"
    StatCanBeDeleted = 3404,         // "Может быть освобождено"
    StatPressRefresh = 3405,         // "Нажмите "Обновить" для сбора статистики"
    StatClose = 3406,                // "Закрыть"
    StatRefresh = 3407,              // "Обновить"
    StatMegabytes = 3413,            // " Мб."
    StatCollecting = 3414,           // "Сбор статистики для диска "
    StatCollectedAt = 3415,          // "Статистика использования места на диске от \n"
    Attention = 10370,               // "Внимание!"
    RightsViolation = 10373,         // "Нарушение прав доступа"
    CopyNoSuchItem = 10376,          // "В списке отложенного копирования выбран несуществующий элемент"
    CopyDeleteQuestion = 10377,      // "Вы действительно хотите отменить операцию копирования\n"
    CopyClearQuestion = 10378,       // "Вы действительно хотите отменить ВСЕ операции копирования ?"
    NoJournalRight = 10419,          // "Вы не имеете прав для просмотра журнала"
    CopyingNow = 17102,              // "Копируем: "
    CopyIdle = 17103,                // "Копирование не производится"
    CopiedBytes = 17104,             // "Скопировано "
    CopiedOf = 17105,                // " из "
    LoginCaption = 1200,             // "Вход в систему"
    LoginName = 1201,                // "Имя"
    LoginPassword = 1202,            // "Пароль"
    LoginCancel = 1203,              // "Отмена"
    LoginHelp = 1204,                // "&Справка"
    LoginWrongPassword = 1205,       // "Пароль указан неверно"
    LoginDenied = 1206,              // "Нарушение доступа"
    LoginOk = 1207,                  // "OK"
    RightMissing = 1208,             // "Вы не имеете прав для этого действия"
    MemInfoCaption = 2600,           // "Информация о памяти"
    MemInfoRefresh = 2601,           // "Обновить"
    MemInfoPhysical = 2602,          // "Физическая" (gauge)
    MemInfoPageFile = 2603,          // "Файл подкачки" (gauge)
    MemInfoVirtual = 2604,           // "Виртуальная" (gauge)
    MemInfoStore = 2605,             // "Запомнить текущие"
    MemInfoOk = 2606,                // "OK"
    MemInfoHelp = 2607,              // "&Справка"
    MemInfoUse = 2614,               // "Расход (Кб)"
    MemInfoBaseline = 2615,          // "В начале"
    MemInfoNow = 2616,               // "Сейчас"
    MemInfoChange = 2617,            // "Изменение"
    MemInfoRowPhysical = 2618,       // "Физическая"
    MemInfoRowPageFile = 2619,       // "Подкачка"
    MemInfoRowVirtual = 2620,        // "Виртуальная"
    MemInfoOf = 2621,                // " из\n"
    MemInfoKb = 2622,                // " кб"
    MemInfoAdvice = 2623,            // "Рекомендации:"
    MemInfoNormal = 2624,            // "Память находится в нормальном состоянии"
    MemInfoPageFileLow = 2625,       // "В файле подкачки осталось менее 50 Мб. ..."
    MemWarningCaption = 2800,        // "Недостаточно памяти!"
    MemWarningText = 2801,           // "В файле подкачки осталось менее 50 Мб!\n..."
    MemWarningOk = 2802,             // "OK"
    TimeSetupCaption = 3000,         // "Коррекция времени"
    TimeSetupOk = 3001,              // "OK"
    TimeSetupCancel = 3002,          // "Отмена"
    TimeSetupPrompt = 3003,          // "Установите дату и время"
    TimeSetupNewTime = 3004,         // "Новое время:\n "
    TimeSetupQuestion = 3005,        // "Неверная установка времени ... изменить время на "
    TimeSetupAttention = 3006,       // "Внимание!"
    TimeSetupFailed = 3007,          // "Время не установлено: "
    TimeSetupQuestionEnd = 3008,     // " ?"
    JournalLoginAttempt = 10397,     // "Попытка входа в систему"
    JournalUser = 10398,             // "Пользователь "
    JournalLoggedIn = 10399,         // " вошел в систему"
    JournalLoggedOut = 10400,        // " вышел из системы"
    JournalViewDenied = 10419,       // "Вы не имеете прав для просмотра журнала"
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
