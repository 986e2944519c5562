#pragma once
// The board tabs of the settings dialog's channel page: the board shown stands out in red and
// underlined, so that the operator sees at a glance which board the channels belong to.
#include <QTabBar>

namespace kv {

class TBoardTabBar : public QTabBar {
    Q_OBJECT

public:
    using QTabBar::QTabBar;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kv
