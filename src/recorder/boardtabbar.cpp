#include "recorder/boardtabbar.h"

#include <QStyleOptionTab>
#include <QStylePainter>

namespace kv {

void TBoardTabBar::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab tab;
        initStyleOption(&tab, i);
        painter.drawControl(QStyle::CE_TabBarTabShape, tab);
        const bool selected = i == currentIndex();
        QFont font = painter.font();
        font.setUnderline(selected);
        painter.setFont(font);
        painter.setPen(selected ? Qt::red : Qt::black);
        // The text sits a little further in on the selected tab, as if it were pressed.
        const QRect text = tab.rect.adjusted(selected ? 7 : 5, 2, 0, 0);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, tab.text);
    }
}

}  // namespace kv
