#pragma once
// Uninstall's texts, fixed in the program: it has no string table.

namespace kv::uninstall::texts {

inline constexpr const char* QuestionCaption = "KV 7000 удалятор";
inline constexpr const char* Question = "Вы действительно хотите удалить пакет \"KV 7000\"?";
inline constexpr const char* ErrorCaption = "Ошибка";
inline constexpr const char* GroupNotRemoved = "Ошибка удаления программной группы";
inline constexpr const char* DoneCaption = "Удаление завершено";
inline constexpr const char* NotDoneCaption = "Удаление не завершено";
inline constexpr const char* NotDeleted = "Не удалось удалить:";
inline constexpr const char* LeftInFolder = "в папке остались:";
inline constexpr const char* RestartQuestion = "Перезагрузить компьютер ?";
inline constexpr const char* StillRunning =
    "Программы пакета \"KV 7000\" работают:";
inline constexpr const char* EndThem =
    "Завершить их и продолжить удаление?\nНет - удаление отменяется, ничего не удаляется.";
inline constexpr const char* NotEnded =
    "Не удалось завершить программы пакета \"KV 7000\":";
inline constexpr const char* Cancelled = "Удаление отменено, ничего не удалено.";
inline constexpr const char* UninstallerStays =
    "программа удаления и папка программы (запуск копии программы удаления не подтвердился)";

}  // namespace kv::uninstall::texts
