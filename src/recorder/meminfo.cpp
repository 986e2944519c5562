#include "recorder/meminfo.h"

#include <QAction>
#include <QHeaderView>
#include <QTableWidgetItem>

#include "controls/helphook.h"
#include "recorder/memorywarning.h"
#include "recorder/recorderstrings.h"
#include "ui_meminfo.h"

namespace kv {

TFormMemInfo* FormMemInfo = nullptr;

namespace {

constexpr int Kinds = 3;

struct Figures {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};

Figures figures(const sys::MemoryStatus& s, int kind) {
    switch (kind) {
        case 0: return {s.totalPhysical, s.availablePhysical};
        case 1: return {s.totalPageFile, s.availablePageFile};
        default: return {s.totalVirtual, s.availableVirtual};
    }
}

// Available above total happens when the figures were read at two moments.
std::uint64_t inUseKb(const Figures& f) {
    return (f.total > f.available ? f.total - f.available : 0) / 1024;
}

}  // namespace

int MemoryUsedPercent(std::uint64_t total, std::uint64_t available) {
    const std::uint64_t onePercent = total / 100;
    if (onePercent == 0) return 0;
    const std::uint64_t free = available / onePercent;
    return free >= 100 ? 0 : static_cast<int>(100 - free);
}

QString MemoryChangeText(std::uint64_t baselineKb, std::uint64_t nowKb) {
    return nowKb >= baselineKb ? QStringLiteral("+ ") + QString::number(nowKb - baselineKb)
                               : QStringLiteral("- ") + QString::number(baselineKb - nowKb);
}

TFormMemInfo::TFormMemInfo(QWidget* parent, Source source)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormMemInfo>()), source_(std::move(source)) {
    if (!source_) source_ = [] { return sys::memoryStatus(); };
    ui_->setupUi(this);
    setWindowTitle(QStr(RStr::MemInfoCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui_->TitlePhys->setText(QStr(RStr::MemInfoPhysical));
    ui_->TitleSwap->setText(QStr(RStr::MemInfoPageFile));
    ui_->TitleVirt->setText(QStr(RStr::MemInfoVirtual));
    for (TSimplePie* pie : {ui_->PiePhys, ui_->PieSwap, ui_->PieVirtual}) {
        pie->SetBasecolor(QColor(0x00, 0xC0, 0x00));
        pie->SetUsedcolor(QColor(0xE0, 0x00, 0x00));
    }
    ui_->Button1->setText(QStr(RStr::MemInfoRefresh));
    ui_->ButtonOk->setText(QStr(RStr::MemInfoOk));
    ui_->ButtonHelp->setText(QStr(RStr::MemInfoHelp));
    ui_->LabelAdvice->setText(QStr(RStr::MemInfoAdvice));

    auto* grid = ui_->StringGridMemStatus;
    grid->setColumnCount(4);
    grid->setRowCount(Kinds);
    grid->setHorizontalHeaderLabels({QStr(RStr::MemInfoUse), QStr(RStr::MemInfoBaseline),
                                     QStr(RStr::MemInfoNow), QStr(RStr::MemInfoChange)});
    const RStr rows[Kinds] = {RStr::MemInfoRowPhysical, RStr::MemInfoRowPageFile,
                              RStr::MemInfoRowVirtual};
    for (int row = 0; row < Kinds; ++row) {
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            if (column > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->setItem(row, column, item);
        }
        grid->item(row, 0)->setText(QStr(rows[row]));
    }
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* store = new QAction(QStr(RStr::MemInfoStore), grid);
    store->setObjectName(QStringLiteral("StoreMemMenu"));
    grid->addAction(store);
    connect(store, &QAction::triggered, this, [this] { StoreCurrent(); });

    connect(ui_->Button1, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(ui_->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->ButtonHelp, &QPushButton::clicked, this,
            [] { THelpHook::Instance().ShowContext(HelpContext); });
    THelpHook::SetHelpContext(this, HelpContext);

    baseline_ = source_();
    current_ = baseline_;
    Redraw();
}

TFormMemInfo::~TFormMemInfo() = default;

void TFormMemInfo::Refresh() {
    current_ = source_();
    if (isVisible()) Redraw();
}

void TFormMemInfo::StoreCurrent() {
    baseline_ = current_;
    Redraw();
}

void TFormMemInfo::Redraw() {
    TSimplePie* pies[Kinds] = {ui_->PiePhys, ui_->PieSwap, ui_->PieVirtual};
    QLabel* labels[Kinds] = {ui_->LabelPhys, ui_->LabelSwap, ui_->LabelVirt};
    for (int kind = 0; kind < Kinds; ++kind) {
        const Figures now = figures(current_, kind);
        pies[kind]->SetPosition(MemoryUsedPercent(now.total, now.available));
        labels[kind]->setText(QString::number(now.available / 1024) + QStr(RStr::MemInfoOf) +
                              QString::number(now.total / 1024) + QStr(RStr::MemInfoKb));
        const std::uint64_t before = inUseKb(figures(baseline_, kind));
        const std::uint64_t after = inUseKb(now);
        auto* grid = ui_->StringGridMemStatus;
        grid->item(kind, 1)->setText(QString::number(before));
        grid->item(kind, 2)->setText(QString::number(after));
        grid->item(kind, 3)->setText(MemoryChangeText(before, after));
    }
    ui_->LabelProblem->setText(IsPageFileLow(current_) ? QStr(RStr::MemInfoPageFileLow)
                                                       : QStr(RStr::MemInfoNormal));
}

void TFormMemInfo::showEvent(QShowEvent* event) {
    Redraw();
    QDialog::showEvent(event);
}

QString TFormMemInfo::CellText(int row, int column) const {
    if (row == 0) return ui_->StringGridMemStatus->horizontalHeaderItem(column)->text();
    return ui_->StringGridMemStatus->item(row - 1, column)->text();
}

int TFormMemInfo::GaugePosition(int kind) const {
    const TSimplePie* pies[Kinds] = {ui_->PiePhys, ui_->PieSwap, ui_->PieVirtual};
    return pies[kind]->Position();
}

QString TFormMemInfo::GaugeText(int kind) const {
    const QLabel* labels[Kinds] = {ui_->LabelPhys, ui_->LabelSwap, ui_->LabelVirt};
    return labels[kind]->text();
}

QString TFormMemInfo::AdviceText() const { return ui_->LabelProblem->text(); }

}  // namespace kv
