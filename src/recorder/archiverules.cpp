// The archive page's rules that need no window: its string table, the quick ranges, the
// attribute filter and the drive list.
#include <QDateTime>

#include <algorithm>

#include "controls/strings.h"
#include "engine/device.h"
#include "engine/options.h"
#include "recorder/archivepage.h"
#include "recorder/archivetexts.h"
#include "recorder/texts.h"

namespace kv {

using namespace archivetext;

void installArchivePageStrings() {
    installControlsStrings();
    // One line per text, sorted by id.
    // clang-format off
    sys::installStrings({
        {10394, " из "},
        {10396, "Устройство "},
        {10406, "Фильтр атрибутов записей:"},
        {10407, " Показывать записи с любыми атрибутами"},
        {10408, " Показывать только "},
        {10409, " не прокомментированные "},
        {10410, " комментированные "},
        {10411, " удаляемые "},
        {10412, " неудаляемые "},
        {10413, " не испорченные "},
        {10414, " испорченные "},
        {10415, " неархивированные "},
        {10416, " архивированные "},
        {10417, " телеметрию "},
        {10418, " голос "},
        {10420, "\nПоказано "},
        {10421, " записей"},
        {10422, "\nВыбрано "},
        {10423, "Жесткий диск"},
        {10425, "с комментарием"},
        {10426, "неудаляемые"},
        {10427, "испорченные"},
        {10428, "архивированные"},
        {10429, "голос"},
    });
    // clang-format on
}

TQuickRangeValues QuickRangeValues(QuickRange range, const QDateTime& now) {
    TQuickRangeValues v;
    const QDate today = now.date();
    const QTime time = now.time();
    v.End = today;
    switch (range) {
        case QuickRange::LastHour: {
            // An hour back from just after midnight lies on the day before: the range starts
            // there, so that the whole hour is listed.
            const QDateTime hourAgo = now.addSecs(-3600);
            v.Start = hourAgo.date();
            v.FromTicked = v.ToTicked = true;
            v.From = hourAgo.time();
            v.To = time;
            break;
        }
        case QuickRange::LastDay:
            v.Start = today.addDays(-1);
            v.FromTicked = v.ToTicked = true;
            v.From = v.To = time;
            break;
        case QuickRange::Today:
            v.Start = today;
            break;
        case QuickRange::LastWeek:
            v.Start = today.addDays(-7);
            break;
        case QuickRange::LastMonth:
            // The same day of the month before; past that month's end, its last day.
            v.Start = today.addMonths(-1);
            break;
    }
    return v;
}

std::uint8_t FilterValue(Qt::CheckState state) {
    switch (state) {
        case Qt::Checked:
            return 1;
        case Qt::Unchecked:
            return 2;
        default:
            return 0;
    }
}

QString AttributeFilterHint(const std::vector<Qt::CheckState>& states) {
    QString hint = Text(StrHintTitle);
    const bool any = std::all_of(states.begin(), states.end(),
                                 [](Qt::CheckState s) { return s == Qt::PartiallyChecked; });
    if (any) return hint + Text(StrHintAny);
    hint += Text(StrHintOnly);
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i] == Qt::PartiallyChecked) continue;
        hint += Text(StrHintFirstPart + 2 * static_cast<int>(i) + (states[i] == Qt::Checked ? 1 : 0));
    }
    return hint;
}

std::vector<TDriveChoice> DriveChoices() {
    std::vector<TDriveChoice> choices;
    std::string taken;
    const std::string hdd = ProgramOptions ? ProgramOptions->Device[0].Drives : std::string("c");
    choices.push_back({Text(StrHardDisk), hdd});
    taken += hdd;
    auto* devices = StorageDevices.load();
    for (int d : {1, 2}) {
        const bool configured = devices ? devices->IsConfigured(d)
                                        : ProgramOptions && ProgramOptions->Device[d].CanUse;
        if (!configured || !ProgramOptions) continue;
        const std::string letters = ProgramOptions->Device[d].Drives.substr(0, 1);
        if (letters.empty()) continue;
        const std::string root = devices ? devices->GetRoot(d) : letters + ":\\";
        choices.push_back({Text(StrDevice) + QString::fromStdString(root), letters});
        taken += letters;
    }
    for (auto& choice : StationDriveChoices(taken)) choices.push_back(std::move(choice));
    return choices;
}

}  // namespace kv
