#include "platform/errors.h"

#include <fmt/format.h>

#include <cerrno>

namespace kv::sys {

namespace {

thread_local std::uint32_t threadLastError = Ok;

struct ErrorTextEntry {
    std::uint32_t code;
    const char* text;
};

// One sentence per code; errorText adds the line break.
constexpr ErrorTextEntry ErrorTexts[] = {
    {Ok, "Операция успешно завершена."},
    {FileNotFound, "Не удается найти указанный файл."},
    {PathNotFound, "Не удается найти указанный путь."},
    {TooManyOpenFiles, "Открыто слишком много файлов."},
    {AccessDenied, "Отказано в доступе."},
    {InvalidHandle, "Неверный дескриптор."},
    {NotEnoughMemory, "Недостаточно памяти для выполнения команды."},
    {InvalidDrive, "Не удается найти указанный диск."},
    {NotSameDevice, "Файл нельзя переместить на другой диск."},
    {NoMoreFiles, "Больше нет файлов."},
    {WriteProtect, "Носитель защищен от записи."},
    {NotReady, "Устройство не готово."},
    {Crc, "Ошибка в данных (CRC)."},
    {SeekError, "Не удается найти указанную область на диске."},
    {WriteFault, "Не удается произвести запись на указанное устройство."},
    {ReadFault, "Не удается прочитать данные с указанного устройства."},
    {GeneralFailure, "Устройство, подключенное к системе, не работает."},
    {SharingViolation, "Файл занят другим процессом."},
    {LockViolation, "Часть файла заблокирована другим процессом."},
    {HandleEof, "Достигнут конец файла."},
    {NotSupported, "Такой запрос не поддерживается."},
    {FileExists, "Файл уже существует."},
    {InvalidParameter, "Неверный параметр."},
    {BrokenPipe, "Канал был закрыт."},
    {DiskFull, "Недостаточно места на диске."},
    {NotAnswering, "Устройство не отвечает."},
    {InvalidName, "Неверное имя файла, папки или метка тома."},
    {DirNotEmpty, "Папка не пуста."},
    {Busy, "Запрошенный ресурс занят."},
    {AlreadyExists, "Невозможно создать файл, так как он уже существует."},
    {FilenameTooLong, "Слишком длинное имя файла."},
    {NoMediaInDrive, "В устройстве нет носителя."},
    {IoDevice, "Запрос не выполнен из-за ошибки ввода-вывода на устройстве."},
    {DeviceNotConnected, "Устройство не подключено."},
    {Cancelled, "Операция отменена пользователем."},
    {Timeout, "Превышен срок ожидания."},
};

}  // namespace

std::uint32_t fromErrno(int err) {
    switch (err) {
        case 0:
            return Ok;
        case ENOENT:
            return FileNotFound;
        case ENOTDIR:
            return PathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
            return AccessDenied;
        case EROFS:
            return WriteProtect;
        case EMFILE:
        case ENFILE:
            return TooManyOpenFiles;
        case EBADF:
            return InvalidHandle;
        case ENOMEM:
            return NotEnoughMemory;
        case ENXIO:
        case ENOMEDIUM:
            return NotReady;
        case ENODEV:
            return DeviceNotConnected;
        // Most input-output failures that matter to the station are writes; reads say ReadFault.
        case EIO:
            return WriteFault;
        case EBADMSG:
            return Crc;
        case ESPIPE:
            return SeekError;
        case ETXTBSY:
            return SharingViolation;
        case EWOULDBLOCK:
            return LockViolation;
        case ENOTSUP:
        case ENOSYS:
            return NotSupported;
        case EEXIST:
            return FileExists;
        case EINVAL:
        case ERANGE:
            return InvalidParameter;
        case EPIPE:
            return BrokenPipe;
        // A file too large for the volume (4 GiB on FAT) is a full disk to the station too.
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return DiskFull;
        case ELOOP:
        case EILSEQ:
            return InvalidName;
        case ENOTEMPTY:
            return DirNotEmpty;
        case EBUSY:
            return Busy;
        case ENAMETOOLONG:
            return FilenameTooLong;
        case EXDEV:
            return NotSameDevice;
        case ETIMEDOUT:
            return Timeout;
        case ECANCELED:
            return Cancelled;
        default:
            return GeneralFailure;
    }
}

std::uint32_t lastError() {
    return threadLastError;
}

void setLastError(std::uint32_t code) {
    threadLastError = code;
}

bool failErrno() {
    return fail(fromErrno(errno));
}

bool fail(std::uint32_t code) {
    threadLastError = code;
    return false;
}

std::string errorText(std::uint32_t code) {
    for (const auto& entry : ErrorTexts) {
        if (entry.code == code) return std::string(entry.text) + "\n";
    }
    return fmt::format("Неизвестная ошибка (код {}).\n", code);
}

std::string lastErrorText() {
    return errorText(lastError());
}

}  // namespace kv::sys
