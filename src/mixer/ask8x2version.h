#pragma once
// The question asked while a 16 kbps 2-bit record is decoded and the options say "ask": on
// which kind of board was it made? The modal result tells: New, Old, anything else unknown.
#include <QDialog>

#include <memory>

namespace Ui {
class TFormAsk8x2Version;
}

namespace kv {

class TFormAsk8x2Version : public QDialog {
    Q_OBJECT

public:
    static constexpr int New = -1;
    static constexpr int Old = -2;
    static constexpr int Unknown = -3;

    explicit TFormAsk8x2Version(QWidget* parent = nullptr);
    ~TFormAsk8x2Version() override;

private:
    std::unique_ptr<Ui::TFormAsk8x2Version> ui_;
};

}  // namespace kv
