#include "recorder/disklogview.h"

#include <QAction>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTextBlock>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "controls/helphook.h"
#include "engine/device.h"
#include "foundation/common.h"
#include "platform/text.h"
#include "recorder/recorderstrings.h"
#include "ui_disklogview.h"

namespace kv {

namespace {

constexpr int ContextWindow = 800, ContextGrid = 810, ContextLog = 820, ContextPrint = 830;
constexpr int InDriveRole = Qt::UserRole + 1;  // 1: the disk is in a drive, 2: other known disk

const char* const ShortMonths[12] = {"янв", "фев", "мар", "апр", "мая", "июн",
                                     "июл", "авг", "сен", "окт", "ноя", "дек"};

QString two(int n) { return QString::number(n).rightJustified(2, '0'); }

// Colours disk rows by where the disk is; rows of disks without a serial number keep the
// grid's own look.
class DiskRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int kind = index.data(InDriveRole).toInt();
        if (kind == 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        QColor back;
        if (kind == 1) back = selected ? QColor(0, 0, 255) : QColor(0, 255, 0);
        else back = selected ? QColor(0, 0, 128) : QColor(192, 192, 192);
        painter->save();
        painter->fillRect(option.rect, back);
        painter->setPen(selected ? Qt::white : Qt::black);
        painter->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

}  // namespace

QString DiskLogTimeText(TDateTime time) {
    return FormatTimeText(time, QStr(RStr::DiskLogTimeFormat));
}

QString FormatTimeText(TDateTime time, const QString& format) {
    const auto c = decodeDateTime(time);
    if (!c) return QStringLiteral("???");
    QString out;
    for (int i = 0; i < format.size();) {
        const auto rest = QStringView(format).mid(i);
        if (rest.startsWith(u"dddddd")) {
            out += QString::fromStdString(formatLongDate(time));
            i += 6;
        } else if (rest.startsWith(u"mmm")) {
            out += QString::fromUtf8(ShortMonths[c->month - 1]);
            i += 3;
        } else if (rest.startsWith(u"dd")) {
            out += two(c->day);
            i += 2;
        } else if (rest.startsWith(u"yy")) {
            out += two(c->year % 100);
            i += 2;
        } else if (rest.startsWith(u"hh")) {
            out += two(c->hour);
            i += 2;
        } else if (rest.startsWith(u"nn")) {
            out += two(c->minute);
            i += 2;
        } else {
            out += format[i++];
        }
    }
    return out;
}

TFormDiskLog::TFormDiskLog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormDiskLog>()) {
    ui_->setupUi(this);
    setWindowTitle(QStr(RStr::DiskLogCaption));
    ui_->PageControl1->setTabText(0, QStr(RStr::DiskLogDisksPage));
    ui_->PageControl1->setTabText(1, QStr(RStr::DiskLogEventsPage));
    ui_->BitBtnPrint->setText(QStr(RStr::DiskLogPrint));
    ui_->BitBtn3->setText(QStr(RStr::DiskLogHelp));
    ui_->BitBtnPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui_->BitBtn3->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));

    auto* refresh = new QAction(QStr(RStr::DiskLogRefresh), ui_->RichEditLog);
    refresh->setObjectName(QStringLiteral("Refresh"));
    refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    auto* loadBak = new QAction(QStr(RStr::DiskLogLoadBak), ui_->RichEditLog);
    loadBak->setObjectName(QStringLiteral("LoadBak"));
    loadBak->setIcon(style()->standardIcon(QStyle::SP_FileDialogBack));
    ui_->RichEditLog->addActions({refresh, loadBak});
    auto* remove = new QAction(QStr(RStr::DiskLogDelete), ui_->DiskGrid);
    remove->setObjectName(QStringLiteral("Delete"));
    remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    ui_->DiskGrid->addAction(remove);
    connect(refresh, &QAction::triggered, this, &TFormDiskLog::RefreshClick);
    connect(loadBak, &QAction::triggered, this, &TFormDiskLog::LoadBakClick);
    connect(remove, &QAction::triggered, this, &TFormDiskLog::DeleteSelected);

    ui_->DiskGrid->setItemDelegate(new DiskRowDelegate(ui_->DiskGrid));
    ui_->DiskGrid->horizontalHeader()->setSectionsClickable(true);
    ui_->DiskGrid->horizontalHeader()->setHighlightSections(false);
    connect(ui_->DiskGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TFormDiskLog::SortByColumn);
    connect(ui_->BitBtnPrint, &QPushButton::clicked, this, &TFormDiskLog::BitBtnPrintClick);
    connect(ui_->BitBtn3, &QPushButton::clicked, this,
            [] { THelpHook::Instance().ShowContext(ContextWindow); });

    THelpHook::SetHelpContext(this, ContextWindow);
    THelpHook::SetHelpContext(ui_->DiskGrid, ContextGrid);
    THelpHook::SetHelpContext(ui_->RichEditLog, ContextLog);
    THelpHook::SetHelpContext(ui_->BitBtnPrint, ContextPrint);
}

TFormDiskLog::~TFormDiskLog() = default;

TDiskLogList* TFormDiskLog::list() const {
    if (!useJournal_) return list_;
    return DiskJournal ? &DiskJournal->Disks() : nullptr;
}

void TFormDiskLog::ShowDiskLog() {
    TDevice* devices = StorageDevices.load();
    for (int i : {1, 2}) {
        auto& entry = i == 1 ? DiskInDrive1 : DiskInDrive2;
        if (devices && devices->IsConfigured(i) && !devices->HasError(i)) {
            entry.Serial = devices->GetSerial(i);
            entry.SetLabel(devices->GetName(i));
        } else {
            entry.Serial = 0;
        }
    }
    exec();
}

void TFormDiskLog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) Prepare();
}

void TFormDiskLog::Prepare() {
    FillGrid();
    LoadEventLog();
}

void TFormDiskLog::FillGrid() {
    auto* grid = ui_->DiskGrid;
    auto* disks = list();
    if (disks) disks->Sort();
    const int rows = disks ? static_cast<int>(disks->Count()) : 0;
    grid->clearContents();
    grid->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        const auto& d = (*disks)[static_cast<std::size_t>(r)];
        QString cells[4];
        cells[0] = QString::fromStdString(d.LabelText()) + QStringLiteral(" (#") +
                   QString::number(static_cast<std::int32_t>(d.Serial)) + ')';
        cells[1] = d.FirstRecord == 0 ? QStringLiteral("?") : DiskLogTimeText(d.FirstRecord);
        cells[2] = d.LastRecord == 0 ? QStringLiteral("?") : DiskLogTimeText(d.LastRecord);
        if (d.FirstRecord == 0 || d.LastRecord == 0) {
            cells[3] = QStringLiteral("?");
        } else {
            const double length = d.LastRecord - d.FirstRecord;
            cells[3] = length == 0 ? QStr(RStr::DiskLogNoRecords)
                                   : QString::fromStdString(DurationText(length));
        }
        int kind = 0;
        if (d.Serial != 0)
            kind = ((DiskInDrive1.Serial != 0 && d.SameDisk(DiskInDrive1)) ||
                    (DiskInDrive2.Serial != 0 && d.SameDisk(DiskInDrive2)))
                       ? 1
                       : 2;
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setData(InDriveRole, kind);
            grid->setItem(r, c, item);
        }
    }
    const RStr headers[4] = {RStr::DiskLogLabelColumn, RStr::DiskLogFirstColumn,
                             RStr::DiskLogLastColumn, RStr::DiskLogLengthColumn};
    QStringList labels;
    for (int c = 0; c < 4; ++c) {
        auto text = QStr(headers[c]);
        if (c == DiskListSortColumn) text += DiskListSortDescending ? " v" : " ^";
        labels << text;
    }
    grid->setHorizontalHeaderLabels(labels);
    // A quarter of the grid each, widened where a text would be cut off.
    const int quarter = grid->viewport()->width() / 4 - 1;
    for (int c = 0; c < 4; ++c) {
        grid->resizeColumnToContents(c);
        grid->setColumnWidth(c, std::max(grid->columnWidth(c), quarter));
    }
}

void TFormDiskLog::SortByColumn(int column) {
    column = std::clamp(column, 0, 3);
    if (column == DiskListSortColumn) DiskListSortDescending = !DiskListSortDescending;
    else DiskListSortColumn = column;
    FillGrid();
}

bool TFormDiskLog::IsDiskInDrive(int row) const {
    const auto* item = ui_->DiskGrid->item(row, 0);
    return item && item->data(InDriveRole).toInt() == 1;
}

void TFormDiskLog::DeleteSelected() {
    auto* disks = list();
    const int row = ui_->DiskGrid->currentRow();
    if (!disks || row < 0 || row >= static_cast<int>(disks->Count())) return;
    disks->Delete(static_cast<std::size_t>(row));
    FillGrid();
}

void TFormDiskLog::loadLogFile(const std::string& path) {
    // The log is Windows-1251 with CR LF; a missing file leaves the text empty.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    auto text = QString::fromStdString(sys::fromCp1251(bytes.str()));
    text.remove('\r');
    ui_->RichEditLog->setPlainText(text);
}

void TFormDiskLog::LoadEventLog() {
    if (!eventLog_.empty()) return loadLogFile(eventLog_);
    loadLogFile(DiskJournal ? DiskJournal->FileName : ExeDirPath("disklog.txt"));
}

void TFormDiskLog::LoadBakClick() {
    const auto base = !eventLog_.empty() ? eventLog_
                      : DiskJournal      ? DiskJournal->FileName
                                         : ExeDirPath("disklog.txt");
    loadLogFile(base + ".bak");
}

void TFormDiskLog::SelectPage(Page page) { ui_->PageControl1->setCurrentIndex(static_cast<int>(page)); }

bool TFormDiskLog::PrintPage(QPrinter& printer, bool selectionOnly) {
    const bool disks = ui_->PageControl1->currentIndex() == static_cast<int>(Page::Disks);
    // What goes on paper: one entry per line, three columns on the disk page.
    std::vector<std::array<QString, 3>> lines;
    if (disks) {
        auto* grid = ui_->DiskGrid;
        if (selectionOnly) {
            for (int r = 0; r < grid->rowCount(); ++r) {
                if (!grid->selectionModel()->isRowSelected(r, {})) continue;
                lines.push_back({grid->item(r, 0)->text(), grid->item(r, 1)->text(),
                                 grid->item(r, 2)->text()});
            }
        } else {
            lines.push_back({grid->horizontalHeaderItem(0)->text(),
                             grid->horizontalHeaderItem(1)->text(),
                             grid->horizontalHeaderItem(2)->text()});
            for (int r = 0; r < grid->rowCount(); ++r)
                lines.push_back({grid->item(r, 0)->text(), grid->item(r, 1)->text(),
                                 grid->item(r, 2)->text()});
        }
    } else {
        auto* document = ui_->RichEditLog->document();
        int first = 0, last = document->blockCount() - 1;
        if (selectionOnly) {
            const auto cursor = ui_->RichEditLog->textCursor();
            first = document->findBlock(cursor.selectionStart()).blockNumber();
            last = document->findBlock(cursor.selectionEnd()).blockNumber();
        }
        for (int b = first; b <= last; ++b) lines.push_back({document->findBlockByNumber(b).text(), {}, {}});
    }

    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const QFontMetrics metrics(painter.font(), &printer);
    const int h = metrics.boundingRect(QStringLiteral("Hi there!")).height();
    const int pageHeight = painter.viewport().height();
    auto put = [&](int x, int y, const QString& text) {
        painter.drawText(QPoint(x, y + metrics.ascent()), text);
    };
    const auto now = Now();
    put(30, h + 10,
        QString::fromStdString(formatLongDate(now) + ' ' + formatLongTime(now)) +
            QStr(disks ? RStr::DiskLogPrintDisksTitle : RStr::DiskLogPrintEventsTitle));
    int w0 = 0, w1 = 0;
    for (const auto& line : lines) {
        w0 = std::max(w0, metrics.horizontalAdvance(line[0]));
        w1 = std::max(w1, metrics.horizontalAdvance(line[1]));
    }
    int y = 3 * h;
    for (const auto& line : lines) {
        put(30, y, line[0]);
        if (disks) {
            put(w0 + 60, y, line[1]);
            put(w0 + w1 + 90, y, line[2]);
        }
        y += h;
        if (y > pageHeight - 20) {
            if (!printer.newPage()) return false;
            y = 10;
        }
    }
    return painter.end();
}

bool TFormDiskLog::PrintPageToPdf(const QString& path, bool selectionOnly) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return PrintPage(printer, selectionOnly);
}

void TFormDiskLog::BitBtnPrintClick() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
    if (dialog.exec() != QDialog::Accepted) return;
    if (!PrintPage(printer, printer.printRange() == QPrinter::Selection))
        QMessageBox::critical(this, QStr(RStr::DiskLogPrintErrorCaption),
                              QStr(RStr::DiskLogPrintError));
}

}  // namespace kv
