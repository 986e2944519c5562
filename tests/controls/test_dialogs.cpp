// The copy, properties and decode progress dialogs, and saving records as WAV files, on
// record files in a station folder of their own.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "controls/copyfiles.h"
#include "controls/filepropsafe.h"
#include "controls/playfileprogress.h"
#include "controls/savewav.h"
#include "foundation/names.h"
#include "foundation/record.h"
#include "foundation/report.h"
#include "foundation/strings.h"
#include "platform/errors.h"
#include "platform/filesystem.h"
#include "support/fixture.h"
#include "support/records.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

const std::string Folder = "2004.03.15  14.05";

class DialogTest : public test::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        installFoundationStrings();
        LoadHeaderTextTemplate();
        setReportHook([this](const std::string& text, std::int8_t) { reports_.push_back(text); });
    }
    void TearDown() override {
        setReportHook({});
        StationTest::TearDown();
    }

    // A record on drive c with its file times and attributes as the station writes them;
    // returns its station path. Format 4 has two codes a byte, each giving two samples.
    std::string record(const std::string& name, int compression = 4, std::size_t bytes = 4000,
                       int channel = 3) {
        TFileInfo info = test::SampleInfo(compression);
        info.Channel = channel;
        test::WriteRecord(driveC_ / Folder / name, info, std::string(bytes, '\x55'));
        const std::string path = "c:\\" + Folder + "\\" + name;
        EXPECT_TRUE(SaveFileInfo(info, path));
        return path;
    }

    bool reported(const std::string& part) const {
        for (const auto& r : reports_) {
            if (r.find(part) != std::string::npos) return true;
        }
        return false;
    }

    std::vector<std::string> reports_;
};

template <class W>
W* child(QWidget& parent, const char* name) {
    auto* w = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// ---- properties

TEST_F(DialogTest, PropertiesSaveCommentAndProtectionAgainAndAgain) {
    const std::string path = record("0315_140509.0103");
    TFormFilePropSafe form;
    form.MessageBox = [](const QString& text, const QString&) { ADD_FAILURE() << text.toStdString(); };
    int rescans = 0;
    form.OnSaved = [&] { ++rescans; };
    ASSERT_TRUE(form.ShowFileProperties(path));
    auto* ok = child<QPushButton>(form, "BitBtnOk");
    EXPECT_TRUE(ok->isHidden()) << "filling the fields is no edit";

    child<QPlainTextEdit>(form, "Memo")->setPlainText(QStringLiteral("Звонок диспетчеру"));
    EXPECT_FALSE(ok->isHidden());
    child<QCheckBox>(form, "CheckBoxReadOnly")->setChecked(true);
    form.Save();
    TFileInfo saved;
    ASSERT_TRUE(LoadFileInfo(saved, path));
    EXPECT_EQ(saved.Comment, "Звонок диспетчеру");
    EXPECT_TRUE(saved.Protected);
    EXPECT_TRUE(CheckFileTimes(saved));

    // The file is read-only now; a second save must still get through.
    ASSERT_TRUE(form.ShowFileProperties(path));
    child<QCheckBox>(form, "CheckBoxReadOnly")->setChecked(false);
    form.Save();
    ASSERT_TRUE(LoadFileInfo(saved, path));
    EXPECT_FALSE(saved.Protected);
    EXPECT_EQ(rescans, 2);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(DialogTest, PropertiesNeverWriteOverAnUnreadableHeader) {
    const std::string good = record("0315_140509.0103");
    const fs::path badHost = driveC_ / Folder / "0315_140600.0103";
    const std::string junk(700, '\x07');
    writeBytes(badHost, junk);
    const std::string bad = "c:\\" + Folder + "\\0315_140600.0103";

    TFormFilePropSafe form;
    QString told;
    form.MessageBox = [&](const QString& text, const QString&) { told = text; };
    ASSERT_TRUE(form.ShowFileProperties(good));
    EXPECT_FALSE(form.ShowFileProperties(bad));
    EXPECT_TRUE(told.startsWith(QStringLiteral("Не удается прочитать файл "))) << told.toStdString();
    form.Save();  // still the good record's dialog
    EXPECT_EQ(readBytes(badHost), junk);

    // The header shown is damaged by someone else before OK or Fix: neither writes.
    ASSERT_TRUE(form.ShowFileProperties(good));
    const fs::path goodHost = driveC_ / Folder / "0315_140509.0103";
    std::string bytes = readBytes(goodHost);
    std::memset(bytes.data(), 0, 16);
    writeBytes(goodHost, bytes);
    child<QPlainTextEdit>(form, "Memo")->setPlainText(QStringLiteral("x"));
    form.Save();
    form.Fix();
    EXPECT_EQ(readBytes(goodHost), bytes);
    EXPECT_TRUE(reported("Заголовок записи не читается"));

    // The attribute actions of the record lists go the same way.
    reports_.clear();
    EXPECT_FALSE(RewriteRecordInfo(bad, [](TFileInfo& info) { return info.Protected = true; }));
    EXPECT_EQ(readBytes(badHost), junk);
    EXPECT_TRUE(reported(bad));
}

TEST_F(DialogTest, AFailedSaveIsReported) {
    const std::string path = record("0315_140509.0103");
    TFormFilePropSafe form;
    ASSERT_TRUE(form.ShowFileProperties(path));
    // Protected by another program after it was shown: the header cannot be rewritten.
    ASSERT_TRUE(sys::setAttributes(path, sys::getAttributes(path) | sys::AttrReadOnly));
    child<QPlainTextEdit>(form, "Memo")->setPlainText(QStringLiteral("x"));
    form.Save();
    EXPECT_TRUE(reported("Не удается сохранить свойства записи " + path));

    // An attribute action reads the marks afresh, so the protected record takes its change.
    reports_.clear();
    EXPECT_TRUE(RewriteRecordInfo(path, [](TFileInfo& info) {
        info.Comment = "y";
        return true;
    }));
    TFileInfo saved;
    ASSERT_TRUE(LoadFileInfo(saved, path));
    EXPECT_EQ(saved.Comment, "y");
    EXPECT_TRUE(saved.Protected);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(DialogTest, PropertiesTellDamagedFileTimesAndFixThem) {
    const std::string path = record("0315_140509.0103");
    const sys::FileTime moved = 132000000000000000ull;
    ASSERT_TRUE(sys::setFileTimes(path, nullptr, nullptr, &moved));
    TFormFilePropSafe form;
    ASSERT_TRUE(form.ShowFileProperties(path));
    EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral("Испорчены атрибуты!")));
    auto* fix = child<QPushButton>(form, "BitBtnFix");
    EXPECT_FALSE(fix->isHidden());
    form.Fix();
    EXPECT_TRUE(fix->isHidden());
    EXPECT_EQ(form.windowTitle(), QString::fromStdString("Свойства файла " + path));
}

// ---- copy

TEST_F(DialogTest, CopyNeverCopiesAFileOntoItself) {
    // Drive d is the same folder as c under another letter.
    writeMachine("[drives.c]\npath = \"" + driveC_.string() + "\"\n[drives.d]\npath = \"" +
                 driveC_.string() + "\"\n");
    const std::string path = record("0315_140509.0103");
    const std::string bytes = readBytes(driveC_ / Folder / "0315_140509.0103");
    const std::pair<std::string, char> cases[] = {
        {path, 'C'}, {"C" + path.substr(1), 'c'}, {path, 'd'}, {"D" + path.substr(1), 'c'}};
    for (const auto& [source, drive] : cases) {
        SCOPED_TRACE(source + " -> " + drive);
        TFormCopyFiles form;
        form.AddFile(source);
        ASSERT_TRUE(form.SetTargetDrive(drive));
        form.CopyFiles();
        EXPECT_EQ(form.FileState(0), 5);
        EXPECT_TRUE(form.LineText(0).endsWith(
            QString::fromStdString(sys::errorText(5)).trimmed()));
        EXPECT_NE(form.result(), QDialog::Accepted);
        EXPECT_EQ(readBytes(driveC_ / Folder / "0315_140509.0103"), bytes);
    }
}

TEST_F(DialogTest, CopyKeepsTimesAndMarksArchivedOnRequest) {
    const fs::path driveE = home_ / "drives" / "e";
    fs::create_directories(driveE);
    writeMachine("[drives.c]\npath = \"" + driveC_.string() + "\"\n[drives.e]\npath = \"" +
                 driveE.string() + "\"\n");
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update);
        fs::remove_all(driveE / Folder);
        fs::remove(driveC_ / Folder / "0315_141000.0103");
        const std::string a = record("0315_140509.0103");
        const std::string b = record("0315_140509.0104", 4, 4000, 4);
        // Not archived, protected: a copy is pending for a.
        ASSERT_TRUE(sys::setAttributes(a, sys::AttrReadOnly));
        const std::string missing = "c:\\" + Folder + "\\0315_141000.0103";

        TFormCopyFiles form;
        for (const auto& p : {a, missing, b}) form.AddFile(p);
        ASSERT_TRUE(form.SetTargetDrive('e'));
        form.SetUpdateAttributes(update);
        form.CopyFiles();
        EXPECT_EQ(form.FileState(0), 0);
        EXPECT_EQ(form.FileState(1), static_cast<int>(sys::FileNotFound));
        EXPECT_EQ(form.FileState(2), 0);
        EXPECT_TRUE(form.LineText(0).endsWith(QStringLiteral("- Успешно скопирован")));
        EXPECT_NE(form.result(), QDialog::Accepted) << "a failed line keeps the dialog open";

        for (const auto& p : {a, b}) {
            const std::string copy = "e" + p.substr(1);
            sys::FileTimes from, to;
            ASSERT_TRUE(sys::getFileTimes(p, from));
            ASSERT_TRUE(sys::getFileTimes(copy, to));
            EXPECT_EQ(from.creation, to.creation);
            EXPECT_EQ(from.lastWrite, to.lastWrite);
            EXPECT_EQ(readBytes(driveE / Folder / p.substr(p.rfind('\\') + 1)),
                      readBytes(driveC_ / Folder / p.substr(p.rfind('\\') + 1)));
        }
        const std::uint32_t expected = update ? sys::AttrReadOnly | sys::AttrArchive : sys::AttrReadOnly;
        EXPECT_EQ(sys::getAttributes(a) & 0x21u, expected);
        EXPECT_EQ(sys::getAttributes("e" + a.substr(1)) & 0x21u, expected);

        // The missing record turns up: OK again copies it alone and the dialog closes.
        record("0315_141000.0103");
        ASSERT_TRUE(sys::setAttributes("e" + a.substr(1), 0));
        form.CopyFiles();
        EXPECT_EQ(form.FileState(1), 0);
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(sys::getAttributes("e" + a.substr(1)) & 0x21u, 0u) << "copied lines are skipped";
        ASSERT_TRUE(sys::setAttributes(a, 0));
    }
}

TEST_F(DialogTest, EscapeOrClosingDuringACopyStopsTheRunAndTheDialogStays) {
    const fs::path driveE = home_ / "drives" / "e";
    fs::create_directories(driveE);
    writeMachine("[drives.c]\npath = \"" + driveC_.string() + "\"\n[drives.e]\npath = \"" +
                 driveE.string() + "\"\n");
    const std::string a = record("0315_140509.0103");
    const std::string b = record("0315_140509.0104", 4, 4000, 4);
    const std::pair<const char*, std::function<QEvent*()>> cases[] = {
        {"Escape", [] { return new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier); }},
        {"close button", [] { return new QCloseEvent; }},
    };
    for (const auto& [name, event] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(driveE / Folder);
        TFormCopyFiles form;
        for (const auto& p : {a, b}) form.AddFile(p);
        ASSERT_TRUE(form.SetTargetDrive('e'));
        form.setModal(true);
        form.show();
        // It arrives while the run goes on, and is taken before the first file.
        QCoreApplication::postEvent(&form, event());
        form.CopyFiles();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.result(), 0);
        EXPECT_EQ(form.FileState(0), TFormCopyFiles::Pending);
        EXPECT_EQ(form.FileState(1), TFormCopyFiles::Pending);
        EXPECT_FALSE(fs::exists(driveE / Folder / "0315_140509.0103"));

        // OK again copies both and closes; once nothing runs, Escape is Cancel as ever.
        form.CopyFiles();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_TRUE(fs::exists(driveE / Folder / "0315_140509.0104"));
        form.show();
        QCoreApplication::postEvent(&form, event());
        QCoreApplication::processEvents();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), QDialog::Rejected);
    }
}

// ---- decode progress and WAV

std::uint32_t dword(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

TEST(DecodeProgress, HandlesMessagesOnlyWhenThePercentageMoves) {
    TFormPlayFileProgress progress;
    progress.StartJob(QStringLiteral("Декодирование файла x"));
    int handled = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++handled; });
    timer.start(0);
    const std::int64_t total = 40'000'000;  // done x 100 overflows 32 bits
    for (std::int64_t done = 0; done < total / 100; done += 1000) {
        EXPECT_TRUE(progress.DecodeProgress(done, total));
    }
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(progress.DecodeProgress(total * 4 / 10, total));
    EXPECT_EQ(progress.Position(), 40);
    EXPECT_GE(handled, 1);
    progress.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
    EXPECT_TRUE(progress.DecodeProgress(total * 4 / 10 + 1, total)) << "same percentage";
    EXPECT_FALSE(progress.DecodeProgress(total * 41 / 100, total));
    progress.StartJob(QStringLiteral("y"));
    EXPECT_TRUE(progress.DecodeProgress(5, 0));
    EXPECT_EQ(progress.Position(), 0);
}

TEST(SaveWav, TargetNames) {
    const std::pair<std::string, std::string> names[] = {
        {"/srv/x/call", "/srv/x/call.wav"},
        {"/srv/x/call.txt", "/srv/x/call.txt.wav"},
        {"/srv/x/call.WaV", "/srv/x/call.WaV"},
        {"/srv/x.wav/call", "/srv/x.wav/call.wav"},
    };
    for (const auto& [chosen, target] : names) EXPECT_EQ(WavTargetName(chosen), target);
    EXPECT_EQ(WavTargetInFolder("/srv/wav", "c:\\2004.03.15  14.05\\0315_140509.0103"),
              "/srv/wav/0315_140509.0103.wav");
}

TEST_F(DialogTest, SaveAsWavOfTwoRecordsIntoAHostFolder) {
    const std::vector<std::string> records = {record("0315_140509.0103"),
                                              record("0315_140509.0104", 4, 2000)};
    const fs::path folder = home_ / "wav files";
    fs::create_directories(folder);
    TFormPlayFileProgress progress;
    TSaveAsWav command(progress);
    command.ChooseFolder = [&](QWidget*, const QString&) { return QString::fromStdString(folder.string()); };
    command.Prompts.ShowError = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    command.Prompts.ConfirmOverwrite = [](const QString&) { return false; };
    command.Run(nullptr, records);
    const std::pair<const char*, std::uint32_t> expected[] = {{"0315_140509.0103.wav", 16000},
                                                              {"0315_140509.0104.wav", 8000}};
    for (const auto& [name, data] : expected) {
        const std::string wav = readBytes(folder / name);
        ASSERT_EQ(wav.size(), 44 + data) << name;
        EXPECT_EQ(dword(wav, 40), data);
        EXPECT_EQ(dword(wav, 4), data + 36);
    }
    EXPECT_FALSE(progress.isVisible());
    EXPECT_EQ(command.InitialFolder.toStdString(), folder.string() + "/");

    // One record: the name from the file dialog, a host path, gets its extension.
    command.ChooseFile = [&](QWidget*, const QString&) {
        return QString::fromStdString((folder / "один").string());
    };
    command.Run(nullptr, {records[1]});
    EXPECT_EQ(readBytes(folder / "один.wav").size(), 44u + 8000u);
}

TEST_F(DialogTest, CancelLeavesAValidShorterWavAndEndsTheBatch) {
    const std::vector<std::string> records = {record("0315_140509.0103"),
                                              record("0315_140509.0104")};
    const fs::path folder = home_ / "wav";
    fs::create_directories(folder);
    TFormPlayFileProgress progress;
    QString told;
    TWavPrompts prompts;
    prompts.ShowError = [&](const QString& text) { told = text; };
    // The operator presses cancel as soon as the window answers: at the first progress call.
    QTimer::singleShot(0, &progress, [&] {
        progress.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
    });
    const auto result = SaveRecordsAsWav(records, folder.string(), progress, prompts);
    EXPECT_EQ(result.Ended, WavOutcome::Cancelled);
    EXPECT_EQ(result.Saved, 0);
    const std::string wav = readBytes(folder / "0315_140509.0103.wav");
    ASSERT_GT(wav.size(), 44u);
    ASSERT_LT(wav.size(), 44u + 16000u);
    EXPECT_EQ(dword(wav, 40), wav.size() - 44);
    EXPECT_EQ(dword(wav, 4), wav.size() - 8);
    EXPECT_FALSE(fs::exists(folder / "0315_140509.0104.wav"));
    EXPECT_TRUE(told.contains(QStringLiteral("Ошибка конвертирования файла "))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("прервано"))) << told.toStdString();
    EXPECT_FALSE(progress.isVisible());
}

}  // namespace
}  // namespace kv
