#pragma once
// The Mixer's texts come from its string table by number; the numbers are named here.
#include <QString>

#include "platform/strings.h"

namespace kv {

enum class UiStr : int {
    // Main window.
    Caption = 12000,
    Panel1 = 12001,
    Label1 = 12002,
    Label2 = 12003,
    Label3 = 12004,
    OpenHint = 12005,
    ToolBar2 = 12006,
    ToolBar3 = 12007,
    MenuFile = 12008,
    MenuOptions = 12009,
    Separator = 12010,
    MenuPlayback = 12011,
    MenuHelp = 12012,
    FileOpen = 12013,
    Play = 12014,
    Stop = 12015,
    Close = 12016,
    Pause = 12017,
    Loop = 12018,
    Delete = 12019,
    About = 12020,
    Find = 12021,
    Help = 12022,
    SelectionLength = 12023,
    OpenFilter = 12024,
    OpenTitle = 12025,
    // Warning dialog.
    WarnCaption = 12400,
    WarnLabel = 12401,
    WarnCheckBox = 12402,
    WarnTelemetry = 12403,
    WarnSound = 12404,
    // Search dialog.
    FindCaption = 12600,
    FindAdvice = 12602,
    FindFromHint = 12603,
    FindToHint = 12604,
    FindChannel = 12605,
    FindButton = 12606,
    FindOpen = 12607,
    FindCancel = 12608,
    FindCheckBoxTo = 12609,
    FindNetwork = 12610,
    FindHelp = 12611,
    FindCopy = 12612,
    FindProps = 12613,
    FindAllHardDisks = 12614,
    FindShownFrom = 12618,
    FindSearching = 12620,
    FindFound = 12621,
    FindRecords = 12622,
    FindSelectAdvice = 12623,
    FindNothing = 12624,
    FindSelected = 12625,
    FindOf = 12626,
    FindOpenAdvice = 12627,
    FindTill = 12628,
    FindCalendarHint = 12629,
    FindFirstDay = 12630,
    FindLastDay = 12631,
    SaveAsWav = 8077,
    // Options dialog.
    OptCaption = 13600,
    OptSave = 13601,
    OptCancel = 13602,
    Opt8x2Caption = 13603,
    Opt8x2Items = 13604,
    OptHelp = 13605,
    // The 16 kbps question.
    AskCaption = 13800,
    AskLabel = 13801,
    AskNew = 13802,
    AskOld = 13803,
    AskUnknown = 13804,
    AskHelp = 13805,
    // The network drive dialog.
    NetCaption = 13900,
    NetDrive = 13901,
    NetFolder = 13902,
    NetBrowse = 13903,
    NetOK = 13904,
    NetCancel = 13905,
    NetNotMounted = 13906,
    NetNoLetter = 13907,
    NetWriteFailed = 13908,
    NetNotFolder = 13909,
    NetTaken = 13910,
    NetLetterTaken = 13911,
};

inline QString UiText(UiStr id) {
    return QString::fromStdString(sys::loadString(static_cast<int>(id)));
}

/// Installs the Mixer's own texts (the shared controls' and the foundation's apart).
void installMixerStrings();

}  // namespace kv
