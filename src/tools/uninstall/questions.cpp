#include "uninstall/questions.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/sysinfo.h"
#include "platform/systemactions.h"

namespace kv::uninstall {
namespace {

constexpr const char* AnswersVariable = "KV7000_ANSWERS";

Toolkit* toolkit = nullptr;

// The next scripted answer, or nothing when a person answers. A box with OK only takes none.
std::optional<std::string> scripted(bool onlyOk) {
    const char* all = std::getenv(AnswersVariable);
    if (!all || !sys::systemSimulated()) return std::nullopt;
    if (onlyOk) return "ok";
    // Taken from the front, so that the copy run started later gets the answers left.
    const std::string answers = all;
    const auto comma = answers.find(',');
    std::string answer = answers.substr(0, comma);
    ::setenv(AnswersVariable, comma == std::string::npos ? "" : answers.c_str() + comma + 1, 1);
    return answer.empty() ? "no" : answer;
}

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
        case Icon::None: return QMessageBox::NoIcon;
        case Icon::Question: return QMessageBox::Question;
        case Icon::Warning: return QMessageBox::Warning;
        case Icon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

bool show(const std::string& caption, const std::string& text, Icon icon,
          QMessageBox::StandardButtons buttons) {
    if (const auto answer = scripted(buttons == QMessageBox::Ok)) {
        sys::logSystemAction("message box \"" + caption + "\": " + text + " -> " + *answer);
        return *answer == "yes" || *answer == "ok";
    }
    if (toolkit) toolkit->start();
    QMessageBox box(qtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    buttons);
    box.setTextFormat(Qt::PlainText);  // names of files are shown as they are
    const int answer = box.exec();
    return answer == QMessageBox::Yes || answer == QMessageBox::Ok;
}

}  // namespace

struct Toolkit::Started {
    Started(int& argc, char** argv) : application(argc, argv) {}
    QApplication application;
    QTranslator qtTexts;
};

Toolkit::Toolkit(int& argc, char** argv) : argc_(argc), argv_(argv) {
    toolkit = this;
}

Toolkit::~Toolkit() {
    toolkit = nullptr;
}

void Toolkit::start() {
    if (started_) return;
    started_ = std::make_unique<Started>(argc_, argv_);
    // The buttons speak the station's language.
    if (started_->qtTexts.load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&started_->qtTexts);
}

bool Ask(const std::string& caption, const std::string& text, Icon icon) {
    return show(caption, text, icon, QMessageBox::Yes | QMessageBox::No);
}

void Tell(const std::string& caption, const std::string& text, Icon icon) {
    show(caption, text, icon, QMessageBox::Ok);
}

}  // namespace kv::uninstall
