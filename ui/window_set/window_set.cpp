#include "tarmuno/ui/window_set/window_set.hpp"

#include "tarmuno/ui/ledger/ledger_room.hpp"
#include "tarmuno/ui/platform/files.hpp"
#include "tarmuno/ui/platform/memory.hpp"
#include "tarmuno/ui/platform/qt_platform.hpp"
#include "tarmuno/ui/platform/window_manager.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/tariff/tariff_window.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "tarmuno/ui/window_set/tables_window.hpp"

#include "tarmuno/shift.hpp"
#include "tarmuno/texts.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <optional>
#include <vector>

namespace tarmuno::ui {
namespace {

constexpr int kRecordDelayMs = 100;
constexpr int kLedgerShownAfterMs = 200;
// Once a closed window is deleted: one trim for several closes.
constexpr int kTrimAfterMs = 1000;
// How far back a stay left open is still on the floor: a hall closed over a
// long holiday finds its stays again, and each table's one open stay is
// the one it is shown.
constexpr int kOpenStayDays = 31;

// The calendar days whose stays still open are on the floor, to the day
// after today for a clock set back since.
std::pair<Date, Date> OpenStayDays(const Date& today) {
    Date from = today;
    for (int n = 0; n < kOpenStayDays; ++n) from = PreviousDate(from);
    return {from, NextDate(today)};
}

// What one window alone uses. A child of the window, so it goes only after
// every element that could reach it.
class WindowParts final : public QObject {
public:
    QtMessages messages;
};

}  // namespace

WindowSet::Maker WindowSet::qtWindows(SettingsStore& store, const Clock& clock, Ledger* ledger,
                                      ShiftBook* till, TariffStore* tariffs) {
    return [&store, &clock, ledger, till, tariffs](int number) {
        auto parts = std::make_unique<WindowParts>();
        auto window = Table::open(store, clock, parts->messages, number);
        parts->messages.setParentWindow(window.get());
        parts.release()->setParent(window.get());
        Table* table = Table::of(*window);
        if (ledger && !table->ended()) {
            if (till) {
                table->keepStaysIn(*ledger, *till);
            } else {
                table->keepStaysIn(*ledger);
            }
            if (tariffs) table->priceBy(*tariffs);
        }
        return window;
    };
}

WindowSet::WindowSet(Maker make, QString stateFile)
    : make_(std::move(make)), stateFile_(std::move(stateFile)) {
    recordLater_.setSingleShot(true);
    recordLater_.setInterval(kRecordDelayMs);
    connect(&recordLater_, &QTimer::timeout, this, &WindowSet::writeRecord);
    ledgerLater_.setSingleShot(true);
    ledgerLater_.setInterval(kLedgerShownAfterMs);
    connect(&ledgerLater_, &QTimer::timeout, this, [this] {
        for (const auto& [number, table] : tables_) table->ledgerChanged();
    });
    // The allocator keeps a closed window's freed pages for later use; a till
    // that opens and closes tables all day should give them back.
    trimLater_.setSingleShot(true);
    trimLater_.setInterval(kTrimAfterMs);
    connect(&trimLater_, &QTimer::timeout, this, [] { ReturnFreedMemory(); });
    // The windows still open now are the ones the program ended with, even
    // as they are closed on the way out (a logout closes them one by one).
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        ending_ = true;
        if (recordLater_.isActive()) writeRecord();
    });
}

WindowSet::~WindowSet() {
    if (recordLater_.isActive()) writeRecord();
    ending_ = true;  // the overview open now was open at the end
    if (hall_) hall_->setChanged({});
    delete tablesWindow_;
    delete tariffWindow_;
    for (const auto& [number, table] : tables_) {
        disconnect(&table->view(), nullptr, this, nullptr);
        delete &table->view();  // and its table with it
    }
}

bool WindowSet::openRemembered() {
    const Form01* previous = nullptr;
    for (const int number : readNumbers(stateFile_)) {
        previous = openNumber(number, previous);
        if (!previous) return false;
        // Window 1 opens as the calculator always has, its stay not started.
        if (number != 1) table(number)->setFree();
    }
    return true;
}

Form01* WindowSet::open(const Form01* after) {
    int number = 1;
    while (tables_.count(number)) ++number;
    if (number > kMaxWindows) {
        if (messages_) {
            messages_->notice("En çok " + std::to_string(kMaxWindows) +
                              " pencere açılabilir ve hepsi açık; yeni pencere açılmadı. Boş "
                              "bir masanın penceresini kullanın ya da birini kapatın.");
        }
        return nullptr;
    }
    Form01* window = openNumber(number, after);
    if (window) {
        welcomeBack(number);
        record();
    }
    return window;
}

void WindowSet::welcomeBack(int number) {
    const std::map<int, Stay> open = openStays(number);
    const auto found = open.find(number);
    if (found == open.end()) {
        table(number)->setFree();
    } else {
        table(number)->restore(found->second);
    }
}

std::map<int, Stay> WindowSet::leftOpen() const { return openStays(0); }

std::map<int, Stay> WindowSet::openStays(int opening) const {
    std::map<int, Stay> open;
    if (!ledger_ || !clock_) return open;
    const auto [from, until] = OpenStayDays(clock_->now().date);
    for (const Stay& stay : ledger_->openStays(from, until)) {
        if (stay.state() != StayState::Acik || stay.window < 1 || stay.window > kMaxWindows ||
            (stay.window != opening && tables_.count(stay.window))) {
            continue;
        }
        auto found = open.find(stay.window);
        if (found == open.end() || found->second.opened < stay.opened) open[stay.window] = stay;
    }
    return open;
}

Form01* WindowSet::bringBack(int number) {
    Form01* shown = window(number);
    if (!shown && number >= 1 && number <= kMaxWindows) {
        shown = openNumber(number, tables_.empty() ? nullptr : &tables_.rbegin()->second->view());
        if (!shown) return nullptr;
        welcomeBack(number);
        record();
    }
    if (!shown) return nullptr;
    shown->show();
    shown->raise();
    shown->activateWindow();
    return shown;
}

void WindowSet::restoreRunning(Ledger& ledger, const Clock& clock) {
    ledger_ = &ledger;
    clock_ = &clock;
    const DateTime now = clock.now();
    std::map<int, Stay> running;  // the latest open stay of each table
    std::vector<Stay> besides;     // the others, which an older ledger let a table have
    const auto [from, until] = OpenStayDays(now.date);
    for (const Stay& stay : ledger.openStays(from, until)) {
        if (stay.state() != StayState::Acik || stay.window < 1 || stay.window > kMaxWindows) {
            continue;
        }
        auto found = running.find(stay.window);
        if (found == running.end() || found->second.opened < stay.opened) {
            if (found != running.end()) besides.push_back(found->second);
            running[stay.window] = stay;
        } else {
            besides.push_back(stay);
        }
    }
    if (running.empty()) return;
    std::string told = "Yarım kalan kalışlar geri geldi:";
    const Form01* previous = tables_.empty() ? nullptr : &tables_.rbegin()->second->view();
    for (const auto& [number, stay] : running) {
        Form01* window = this->window(number);
        if (!window) {
            window = openNumber(number, previous);
            if (!window) continue;
            record();
        }
        previous = window;
        table(number)->restore(stay);
        told += "\nMasa " + std::to_string(number) + ": başlangıç " + stay.start +
                ", saat ücreti " + AmountText(stay.rate);
    }
    for (const Stay& stay : besides) {
        told += "\nMasa " + std::to_string(stay.window) + ": bir kalış daha açık (başlangıç " +
                stay.start + "); Gün Defteri'nde sürüyor, boş bir masada devam ettirilebilir.";
    }
    if (messages_) messages_->notice(told);
}

bool WindowSet::move(int from, int to, std::string* why) {
    const auto refused = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    const std::string target = "Masa " + std::to_string(to);
    Table* source = table(from);
    if (!source) return refused("Masa " + std::to_string(from) + " açık değil.");
    if (from == to) return refused(target + ": kalış zaten burada.");
    // Everything is checked before a window opens for it.
    if (std::string reason = source->handOverRefusal(); !reason.empty()) return refused(reason);
    Table* taking = table(to);
    if (taking && taking->isStarted()) return refused(target + " dolu.");
    if (!taking && (to < 1 || to > kMaxWindows)) {
        return refused("Masa numarası 1 ile " + std::to_string(kMaxWindows) + " arasında olmalı.");
    }
    // A stay left open there has the table.
    if (!taking && leftOpen().count(to)) return refused(target + ": orada açık bırakılmış bir kalış var.");
    if (!taking) {
        Form01* opened = openNumber(to, window(from));
        if (!opened) return refused(target + " açılamadı.");
        record();
        taking = table(to);
    }
    std::optional<Stay> stay = source->handOver();
    if (!stay) return refused(source->handOverRefusal());
    taking->restore(*stay);
    return true;
}

void WindowSet::setHall(HallLink* hall, const QString& problem) {
    hall_ = hall;
    hallProblem_ = problem;
    if (hall_) hall_->setChanged([this] { emit hallChanged(); });
    emit hallChanged();
}

TablesWindow* WindowSet::tablesWindow() const { return tablesWindow_; }

TablesWindow* WindowSet::showTables() {
    if (!tablesWindow_) {
        tablesWindow_ = new TablesWindow(*this);
        auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), tablesWindow_);
        connect(close, &QShortcut::activated, tablesWindow_, &QWidget::close);
        // Closed by the user it is closed at the next start too; the program
        // ending with it open leaves it recorded as open.
        connect(tablesWindow_, &QObject::destroyed, this, [this] {
            if (!ending_) recordTablesOpen(false);
        });
        recordTablesOpen(true);
    }
    // From a table's window, that table is the one in hand.
    if (auto* from = qobject_cast<Form01*>(sender())) tablesWindow_->showFrom(from->windowNumber());
    tablesWindow_->show();
    tablesWindow_->raise();
    tablesWindow_->activateWindow();
    return tablesWindow_;
}

void WindowSet::setTariffStore(TariffStore* store) {
    if (tariffWindow_ && store != tariffStore_) delete tariffWindow_;
    tariffStore_ = store;
    for (const auto& [number, table] : tables_) table->view().setTariffAvailable(store != nullptr);
}

TariffWindow* WindowSet::tariffWindow() const { return tariffWindow_; }

TariffWindow* WindowSet::showTariff() {
    if (!tariffStore_) return nullptr;
    if (!tariffWindow_) {
        tariffWindow_ = new TariffWindow(*tariffStore_);
        tariffWindow_->setRefusal([this] {
            const bool away = hall_ ? !hall_->state().connected : !hallProblem_.isEmpty();
            return away ? QStringLiteral("sunucu yok: tarife değişikliği yapılamaz") : QString();
        });
        tariffWindow_->setWindowIcon(Form01::programIcon());
        tariffWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    tariffWindow_->show();
    tariffWindow_->raise();
    tariffWindow_->activateWindow();
    return tariffWindow_;
}

QString WindowSet::tablesStateFileName(const QString& stateFile) {
    return stateFile.isEmpty() ? QString() : QFileInfo(stateFile).absolutePath() + QStringLiteral("/masalar");
}

bool WindowSet::tablesWereOpen() const {
    const QString file = tablesStateFileName(stateFile_);
    return !file.isEmpty() && QFileInfo(file).isFile();
}

void WindowSet::recordTablesOpen(bool open) {
    const QString file = tablesStateFileName(stateFile_);
    if (file.isEmpty()) return;
    if (!open) {
        QFile::remove(file);
        return;
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile saved(file);
    if (saved.open(QIODevice::WriteOnly)) {
        saved.write("1\n");
        saved.commit();
    }
}

void WindowSet::quit() {
    // Unsaved tariff edits are asked about first: keeping them keeps the program.
    if (tariffWindow_ && !tariffWindow_->close()) return;
    QStringList busy;
    for (const auto& [number, table] : tables_) {
        if (table->hasStayToAskAbout()) busy << QString::number(number);
    }
    if (!busy.isEmpty()) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tarmuno"),
                        QStringLiteral("%1 masada kalış sürüyor (Masa %2). Program kapanırken "
                                       "kalışlar açık kalır ve bir sonraki açılışta geri gelir.")
                            .arg(busy.size())
                            .arg(busy.join(QStringLiteral(", "))),
                        QMessageBox::NoButton, QApplication::activeWindow());
        box.setObjectName(QStringLiteral("Çıkış"));
        QPushButton* keep = box.addButton(QStringLiteral("&Açık bırak ve çık"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QStringLiteral("&Vazgeç"), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() != keep) return;
    }
    ending_ = true;  // what is open now is what the program ends with
    if (recordLater_.isActive()) writeRecord();
    const std::map<int, Table*> open = tables_;
    for (const auto& [number, table] : open) {
        table->setAskOnClose(false);
        table->view().close();
    }
    if (tablesWindow_) tablesWindow_->close();
}

Form01* WindowSet::openNumber(int number, const Form01* after) {
    std::unique_ptr<Form01> made = make_(number);
    // The one look for the window's table: it is kept from here on.
    Table* table = Table::of(*made);
    if (table->ended()) return nullptr;
    Form01* window = made.release();
    window->setAttribute(Qt::WA_DeleteOnClose);
    tables_[number] = table;
    connect(window, &Form01::newWindowRequested, this, [this, window] { open(window); });
    connect(window, &Form01::quitRequested, this, &WindowSet::quit);
    connect(window, &Form01::tablesRequested, this, &WindowSet::showTables);
    window->setTariffAvailable(tariffStore_ != nullptr);
    connect(window, &Form01::tariffRequested, this, &WindowSet::showTariff);
    connect(window, &Form01::priceListRequested, this, [this, window] {
        if (tariffStore_) PrintPriceListInForce(*tariffStore_, window);
    });
    connect(table, &Table::wroteLedger, this, &WindowSet::ledgerWritten);
    connect(table, &Table::changed, this, [this, number] { emit tableChanged(number); });
    table->setShownElsewhere([this, number](std::int64_t row) {
        for (const auto& [other, open] : tables_) {
            if (other != number && row != 0 && open->shownStayRow() == row) return other;
        }
        return 0;
    });
    connect(window, &QObject::destroyed, this, [this, number] { closed(number); });
    if (after) place(*window, *after);
    retitle();
    window->show();
    emit windowsChanged();
    return window;
}

void WindowSet::place(Form01& window, const Form01& after) const {
    if (DesktopPlacesWindows(after)) {
        // No position of its own, so the window manager chooses one.
        window.setAttribute(Qt::WA_Moved, false);
        return;
    }
    // Down and to the right of the one before, back to the corner where the
    // screen ends, and never exactly over another.
    const QRect area = after.screen()->availableGeometry();
    QRect spot = after.frameGeometry();
    for (int tries = 0; tries <= kMaxWindows; ++tries) {
        spot.translate(kCascadeStep);
        if (!area.contains(spot)) spot.moveTopLeft(area.topLeft());
        bool taken = false;
        for (const auto& [number, open] : tables_) {
            taken = taken || (&open->view() != &window && open->view().pos() == spot.topLeft());
        }
        if (!taken) break;
    }
    window.move(spot.topLeft());
}

void WindowSet::closed(int number) {
    // The last window leaves the numbers as they are: it is what the program
    // ended with.
    const bool last = tables_.size() == 1;
    tables_.erase(number);
    trimLater_.start();
    for (const auto& [other, table] : tables_) table->otherWindowClosed();
    if (!last) {
        retitle();
        record();
    }
    emit windowsChanged();
}

void WindowSet::retitle() {
    for (const auto& [number, table] : tables_) {
        table->view().showNumberInTitle(tables_.size() > 1 || number != 1);
    }
}

QList<int> WindowSet::numbers() const {
    QList<int> numbers;
    for (const auto& [number, table] : tables_) numbers << number;
    return numbers;
}

Form01* WindowSet::window(int number) const {
    Table* open = table(number);
    return open ? &open->view() : nullptr;
}

Table* WindowSet::table(int number) const {
    const auto found = tables_.find(number);
    return found == tables_.end() ? nullptr : found->second;
}

void WindowSet::ledgerWritten() {
    // With no Gün Defteri open, the write wakes nothing more: one opened
    // later reads the day afresh.
    const bool shown = std::any_of(tables_.begin(), tables_.end(),
                                   [](const auto& open) { return open.second->showsLedger(); });
    if (shown && !ledgerLater_.isActive()) ledgerLater_.start();
}

QString WindowSet::stateFileName() {
    const QString state = userFolder(UserFolder::State);
    if (state.isEmpty()) return {};
    return state + QStringLiteral("/Tarmuno/pencereler");
}

QList<int> WindowSet::readNumbers(const QString& file) {
    const QList<int> one{1};
    if (file.isEmpty()) return one;
    // No more of it than the longest sound one ("1\n" to "99\n", 288 bytes).
    const SmallFile read = readSmallFile(file, 511);
    if (read.status != SmallFile::Status::Read || !read.bytes.endsWith('\n')) return one;

    QList<int> numbers;
    QList<QByteArray> lines = read.bytes.split('\n');
    lines.removeLast();  // after the last line's end
    for (const QByteArray& line : lines) {
        const bool digits = !line.isEmpty() && line.size() <= 2 && line[0] >= '1' &&
                            line[0] <= '9' && (line.size() == 1 || (line[1] >= '0' && line[1] <= '9'));
        if (!digits) return one;
        const int number = line.toInt();
        if (!numbers.isEmpty() && number <= numbers.last()) return one;
        numbers << number;
    }
    return numbers;
}

void WindowSet::record() {
    if (ending_ || stateFile_.isEmpty()) return;
    record_.clear();
    for (const auto& [number, table] : tables_) record_ += QByteArray::number(number) + '\n';
    recordLater_.start();
}

void WindowSet::writeRecord() {
    recordLater_.stop();
    // Lost only when the folder cannot be written; the next start then opens
    // the windows of the last record.
    makePrivateFolders(QFileInfo(stateFile_).absolutePath());
    QSaveFile file(stateFile_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(record_);
    file.commit();
}

}  // namespace tarmuno::ui
