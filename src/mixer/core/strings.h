#pragma once
// Ids of the texts the Mixer's engine shows; the texts are in strings.cpp. The Mixer installs
// them at start (installMixerCoreStrings), before the engine is made.
#include "platform/strings.h"

namespace kv::mixer {

enum class MStr : int {
    ProbablyNewBoard = 14500,   // "Вероятно запись сделана на новой плате."
    CannotDelete = 14600,       // "Не удается удалить файл " + path (caption)
    DeleteError = 14601,        // "Ошибка удаления временного файла"
    Copying = 14602,            // "Копирование файла " + path
    CannotOpen = 14603,         // "Не удается открыть файл " + path (caption)
    OpenError = 14604,          // "Ошибка открытия файла"
    Decoding = 14605,           // "Декодирование файла " + path
    TempWriteError = 14606,     // "Ошибка записи временного файла" (disk full, I/O error)
    CannotLoad = 14607,         // "Не удается загрузить запись " + path (caption)
    ErrorCaption = 14608,       // "Ошибка!"
    HeaderError = 14609,        // "Заголовок записи не читается"
    DecodeError = 14610,        // "Запись не удалось декодировать"
    NoFreeDrive = 14612,        // "Не найден диск со свободным местом"
    TempCreateError = 14613,    // "Ошибка создания временного файла"
    GainHint = 14614,           // "Усиление амплитуды в dB"
    MeterHint = 14616,          // "Уровень сигнала"
    EnableHint = 14617,         // "Разрешение канала"
    RecorderRunning = 14618,    // "Обнаружена программа цифрового магнитофона!\n..."
    NoBoardForTelemetry = 14619,
    NoSoundCard = 14620,
    TwoTelemetryChannels = 14621,
    EventError = 14800,         // "Ошибка открытия события"
    DeviceOpenError = 14801,    // "Не удается открыть устройство воспроизведения"
};

void installMixerCoreStrings();
std::string text(MStr id);

}  // namespace kv::mixer
