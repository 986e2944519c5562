#pragma once
// Ids of the texts that the engine loads from the program's string table. The texts are in
// strings.cpp; the Recorder installs them at start.
#include <string>

#include "platform/strings.h"

namespace kv {

enum class EStr : int {
    QueueInitError = 12,  // "Ошибка инициализации очереди сообщений"
    LogStartBanner = 13,  // the middle line of the program log's start banner
    LogEndBanner = 15,    // the same of its end banner
    LogOpenError = 17,    // "Ошибка открытия файла журнала"
    LogFileRefused = 19,  // "Этот файл не может быть журналом программы: ..."
    // Settings, registry and users.
    RightSetupItem = 536,           // "Настройка программы"
    RightListenChannelsItem = 537,  // "Прослушивание каналов"
    RightListenRecordsItem = 538,   // "Прослушивание записей"
    RightCopyQueueItem = 539,       // "Управление отложенной записью"
    RightComplexFilterItem = 540,   // "Сложный фильтр записей"
    RightExitItem = 541,            // "Выход из программы"
    RightViewJournalItem = 542,     // "Просмотр журнала"
    // Storage devices.
    CopiesOnChange = 15500,          // "При смене устройства "
    CopiesOnChangeCount = 15501,     // " на него будет скопировано "
    CopiesOnChangeUnit = 15502,      // " записей"
    DeviceErrorSet = 15503,          // "Установлена ошибка для устройства "
    DeviceErrorCode = 15504,         // " Код ошибки: "
    PendingListLeak = 15505,         // "Возможно, произошла утечка памяти при перекрытии дисков"
    NoDiskAccess = 15506,            // "Нет доступа к диску "
    CannotEject = 15507,             // "Не удается выплюнуть диск "
    BadDeviceIndex = 15508,          // "Ошибочный индекс устройства"
    CannotLoad = 15509,              // "Не удается загрузить диск "
    CannotLock = 15510,              // "Не удается заблокировать диск "
    CannotUnlock = 15511,            // "Не удается разблокировать диск "
    HardDiskName = 15512,            // "Жесткий диск"
    FormatAsk = 15513,               // "Видимо диск "
    FormatAskTail = 15514,           // " не отформатирован, форматировать сейчас?"
    FormatAskCaption = 15515,        // "Ошибка чтения диска"
    FormatNotNeeded = 15516,         // "Этот диск не нуждается в форматировании."
    FormatNotNeededCaption = 15517,  // "Внимание!"
    RegistryReadError = 16300,  // "Ошибка чтения из реестра, используем установку ..."
    RegistryWriteError = 16301,  // "Ошибка записи в реестр значения "
    BadDriveLetter = 16400,      // "Ошибочная буква диска"
    UnknownComputer = 16402,     // "Неизвестный компьютер"
    BadRemovable1 = 16403,  // "Неверные настройки сменного накопителя 1 , ..."
    BadRemovable2 = 16404,  // "Неверные настройки сменного накопителя 2 , ..."
    AdministratorName = 16405,  // "Полуночникбор"
    NoPasswordUser = 16406,     // "Без пароля"
    SettingsNotSaved = 16407,   // "Не удается сохранить настройки"
    ChannelWord = 16408,        // "Канал "
    OnBoardWord = 16409,        // " На плате "
    // Boards and the fetch thread.
    BoardNotFound = 16602,   // "Не найдена плата №"
    SyncEventError = 16611,  // "Не удается открыть событие синхронизации!"
    FetchError = 17002,      // "Неожиданная ошибка снятия информации с платы"
    // Record writers and their threads.
    WriterSyncError = 17400,      // "Ошибка синхронизации очереди пакетов"
    WriterWaitError = 17401,      // "Ошибка ожидания потока сохранения"
    WriterWaitUnknown = 17402,    // "Неизвестный результат ожидания потока сохранения"
    AllDevicesFailed = 17404,     // "Отказ всех устройств"
    BadCompletionType = 17405,    // "Ошибочный тип пакета завершения"
    HeaderUnreadable = 17406,     // "Не удается прочитать заголовок файла"
    FolderNotCreated = 17407,     // "Не удается создать директорию "
    SavingInstead = 17408,        // " \nПопытаемся созранить файл как "
    CreateError = 17409,          // "Ошибка создания "
    WriteError = 17410,           // " Ошибка записи!"
    EmergencySplit = 17411,       // "Попытка аварийного разбиения файла "
    PacketQueueFault = 17412,     // "Сбой очереди пакетов"
    SplittingLongFile = 17413,    // "Разбиение длинного файла очереди пакетов"
    SystemSays = 17414,           // " Система говорит: "
    AttributesError = 17415,      // "Не удается установить атрибуты файла "
    CutRecordsFinished = 17440,   // "Завершено записей, прерванных остановкой программы: "
    // The deferred copy queue.
    CopyFileIoError = 17900,       // "Ошибка ввода-вывода при работе с файлом СОК, Система говорит: "
    CopyFolderNotCreated = 17901,  // "Не удается создать директорию "
    CopyFolderSystemSays = 17902,  // " Система говорит: "
    CopyFolderTimesError = 17903,  // "Не удается установить время целевой директории ..."
    CopyError = 17904,             // "Ошибка копирования "
    CopySystemSays = 17905,        // ". Система говорит: "
    CopyCancelledTail = 17906,     // " Операция копирования отменена"
    CopySyncObjectError = 17907,   // "Ошибка открытия синхронизирущего события, ..."
    CopyFileInitError = 17908,     // "Ошибка инциализации файла отложенного копирования, ..."
    CopyWaitError = 17909,         // "Ошибка ожидания потока копирования"
    CopyWaitUnknown = 17910,       // "Неизвестный результат ожидания потока копирования"
    CopyItemNotFound = 17911,      // "Не найден элемент очереди отложенного копирования"
    CopyResumeEmpty = 17912,       // "Попытка копировать пустой элемент очереди ..."
    CopyQueueEmpty = 17913,        // "Очередь отложенного копирования пуста!"
    CopyQueueNullItem = 17914,     // "Ошибка очереди отложенного копирования: Пустой элемент"
    CopyDeleteEmpty = 17915,       // "Попытка удалить пустой элемент очереди ..."
    CopyRestoreError = 17916,      // "Не удается воостановить список отложенного копирования"
    CopyFileSizeError = 17917,     // "Не удается определить размер файла списка ..."
    CopyFileBadLength = 17918,     // "Файла списка отложенного копирования имеет неверную длину ..."
    CopyFileReadError = 17919,     // "Не удается прочитать файл списка ..., Система говорит:"
    CopyFileOpenError = 17920,     // "Ошибка открытия файла отложенного копирования.\n Система говорит: "
    CopyRestored = 17921,          // "Восстановлено "
    CopyRestoredTail = 17922,      // " операций копирования из файла отложенного копирования"
    CopyFileWriteError = 17923,    // "Ошибка записи в файл отложенного копирования, файл отключен"
    CopyReleaseMissing = 17924,    // "Попытка освободить несуществующую операцию ..."
    CopyRecordRejected = 17925,    // "Запись файла отложенного копирования отвергнута: "
    // Cleanup of expired records.
    CleanupStarted = 16900,      // "Запущена очистка диска"
    SmartCleanupFailed = 16901,  // "\"Умная\" очиска закончилась неудачно, ..."
    CleanupFinished = 16902,     // "Очистка диска завершена"
    EmergencyStarted = 16904,    // "Запуск аварийной очистки"
    EmergencyFinished = 16905,   // "Аварийная очистка завершена"
    EmergencyFolder = 16906,     // "Аварийное удаление директории "
    EmergencyCopyLost = 16909,   // "Аварийная очистка удалила запись, копия которой не сделана: "
    CleanupNotNeeded = 16907,    // "Очиска не производится так как на диске много свободного места."
    CleaningDrive = 16908,       // "Выполняется очистка диска "
    // Disk change.
    DiskInsertedDevice = 10383,  // "В устройство "
    DiskInsertedName = 10384,    // " вcтавлен диск "
    // Disk journal.
    NoLabelSerial = 15900,       // "без метки, №"
    DiskInserted = 15901,        // "  вставлен диск  "
    OnDisk = 15902,              // " на диске "
    ErrorHappened = 15903,       // " произошла ошибка: "
    DiskJournalError = 15904,    // "Ошибка работы с файлом журнала дисков"
    // Playback through board 0.
    PlaybackReadError = 17200,       // "Ошибка чтения файла "
    PlaybackCompression = 17201,     // "Плата не поддерживает тип сжатия  для ..."
    PlaybackWarningCaption = 17202,  // "Внимание!"
    NoPlayback = 17203,              // "Воспроизведения нет"
    // Clock correction from the time device.
    ClockPrivilegeError = 17300,      // "Не удается получить привилегии доступа к времени"
    PortSettingsError = 17301,        // "Не удается установить параметры порта: "
    TimeThreadNotStarted = 17303,     // "Поток коррекции времени не запущен!"
    TimeDeviceReadError = 17304,      // "Ошибка чтения устройства коррекции времени! "
    TimeDeviceByteCount = 17305,      // "... устройство передало "
    TimeDeviceByteCountTail = 17306,  // " вместо 1 байта"
    TimeDeviceBadHour = 17307,        // "... Неверное значение времени: "
    ClockCorrected = 17309,           // "Коррекция времени произведена. Время перед коррекцией "
    ClockNotSet = 17310,              // "Коррекция времени не произведена: ..."
};

inline std::string LoadStr(EStr id) {
    return sys::loadString(static_cast<int>(id));
}

/// Installs the engine's texts into the program's table.
void installEngineStrings();

}  // namespace kv
