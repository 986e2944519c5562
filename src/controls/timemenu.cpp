#include "controls/timemenu.h"

#include <QMenu>
#include <QTimeEdit>
#include <QToolButton>

#include "foundation/common.h"

namespace kv {

void FillTimeMenu(QMenu* menu, const std::function<void(int tag)>& chosen) {
    menu->clear();
    for (int h = 0; h < 24; ++h) {
        auto* hour = menu->addMenu(QString::fromStdString(HoursText(h)));
        for (int m = 0; m < 12; ++m) {
            auto* item = hour->addAction(QString::asprintf("%.2d:%.2d", h, 5 * m));
            const int tag = h * 12 + m;
            item->setData(tag);
            QObject::connect(item, &QAction::triggered, menu, [chosen, tag] { chosen(tag); });
        }
    }
}

QMenu* AttachTimeMenu(QWidget* owner, const char* name, QTimeEdit* picker, QToolButton* button) {
    auto* menu = new QMenu(owner);
    menu->setObjectName(name);
    button->setMenu(menu);
    QObject::connect(picker, &QWidget::customContextMenuRequested, menu,
                     [menu, picker](const QPoint& at) { menu->popup(picker->mapToGlobal(at)); });
    return menu;
}

}  // namespace kv
