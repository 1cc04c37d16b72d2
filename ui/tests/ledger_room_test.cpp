// The ledger as the program holds it before and after its room is loaded:
// nothing billed before then is lost, and a room that cannot be loaded is
// told once and breaks nothing.
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/ledger/ledger_room.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "test_support.hpp"

#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tarmuno;
using namespace tarmuno::ui;

// A room whose ledger only says which of its functions was called.
class RecordingRoom final : public LedgerRoom {
public:
    class Book final : public Ledger, public ShiftBook {
    public:
        explicit Book(std::vector<std::string>& calls) : calls_(calls) {}
        void open() override { calls_.push_back("open"); }
        bool save(Stay&) override { return called("save"), true; }
        bool remove(std::int64_t) override { return called("remove"), true; }
        std::vector<Stay> day(const Date&) override { return called("day"), std::vector<Stay>{}; }
        std::vector<Stay> businessDay(const Date&, int) override {
            return called("businessDay"), std::vector<Stay>{};
        }
        void setDayStart(int) override { called("setDayStart"); }
        DaySummary summary(const Date&) override { return called("summary"), DaySummary{}; }
        std::vector<Stay> newestFirst(const Date&, StayState, std::int64_t, int,
                                      const std::vector<std::int64_t>&) override {
            return called("newestFirst of a part"), std::vector<Stay>{};
        }
        std::int64_t countIn(const Date&, StayState, const std::vector<std::int64_t>&) override {
            return called("countIn"), 0;
        }
        std::vector<Stay> openStays(const Date&, const Date&) override {
            return called("openStays"), std::vector<Stay>{};
        }
        std::string trouble() const override { return "trouble"; }
        VoidOutcome voidStay(std::int64_t, const std::string&, int, const DateTime&) override {
            return called("voidStay"), VoidOutcome::Done;
        }
        std::vector<VoidedStay> voidsOf(const std::vector<Stay>&) override {
            return called("voidsOf"), std::vector<VoidedStay>{};
        }
        std::vector<VoidedStay> voidsOn(const Date&) override {
            return called("voidsOn"), std::vector<VoidedStay>{};
        }
        std::optional<ShiftReport> pendingShift(const DateTime&, int) override {
            return called("pendingShift"), std::nullopt;
        }
        std::optional<ShiftReport> closeShift(const DateTime&, int, std::int64_t,
                                              std::int64_t) override {
            return called("closeShift"), std::nullopt;
        }

    private:
        void called(const char* name) { calls_.emplace_back(name); }
        std::vector<std::string>& calls_;
    };

    mutable std::vector<std::string> calls;

    Store makeLedger(std::string, Messages&) const override {
        auto book = std::make_unique<Book>(calls);
        ShiftBook* shift = book.get();
        return {std::move(book), shift};
    }
    std::string fileName() const override { return "defter.sqlite"; }
    QDialog* makeWindow(Ledger&, LedgerWindow::Resume, LedgerWindow::ShownElsewhere,
                        QWidget*) const override {
        return nullptr;
    }
    void setWaiting(QDialog&, LedgerWindow::Waiting) const override {}
    void setTill(QDialog&, LedgerWindow::Till) const override {}
    void showDay(QDialog&, const Date&) const override {}
    void refresh(QDialog&) const override {}
    void updateResume(QDialog&) const override {}
    void printReceipt(QDialog&, const Stay&) const override {}
    void closeShift(QDialog&, QWidget*) const override {}
    int printLedger(const std::optional<std::string>&, std::FILE*, std::FILE*, int) const override {
        return 0;
    }
    int printShiftReport(const std::optional<std::string>&, std::FILE*, std::FILE*) const override {
        return 0;
    }
};

class LedgerRoomTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::SettingsFolder> folder_;
    std::unique_ptr<QTemporaryDir> data_;
    MemorySettingsStore store_;
    ManualClock clock_;
    RecordingMessages messages_;

    void typeStay(Form01& window, const char* start, const char* exit) {
        window.findChild<QLineEdit*>(QStringLiteral("Başlangıç"))->setText(QString::fromUtf8(start));
        window.findChild<QLineEdit*>(QStringLiteral("Çıkış"))->setText(QString::fromUtf8(exit));
    }
    // "Hesap", the amount box closed as the clerk closes it.
    void bill(Form01& window) {
        QVERIFY(Table::of(window)->bill());
        QMessageBox* box = testing::amountBox(&window);
        QVERIFY(box);
        box->findChild<QPushButton*>(QStringLiteral("Tamam"))->click();
    }
    QString ledgerFile() const { return data_->path() + QStringLiteral("/Tarmuno/defter.sqlite"); }

private slots:
    void init() {
        folder_ = std::make_unique<testing::SettingsFolder>();
        data_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", data_->path().toUtf8());
        store_ = {};
        store_.values[{"Tarmuno", "Genel", "Takip"}] = "0";
        store_.values[{"Tarmuno", "Genel", "SaatÜcreti"}] = "500000";
        clock_.time = {{2026, 12, 24}, 10, 0, 0};
        messages_ = {};
    }

    // Bills made before the room is loaded wait in the table's keeper and
    // reach the ledger file, in their order, with the first write after it.
    void billsBeforeTheRoomLoadsAreWrittenAfterIt() {
        LateLedger ledger(messages_);
        const std::unique_ptr<Form01> window = Table::open(store_, clock_, messages_);
        Table::of(*window)->keepStaysIn(ledger);
        typeStay(*window, "08:00", "09:00");
        bill(*window);
        typeStay(*window, "09:00", "09:30");
        bill(*window);
        QVERIFY(!ledger.loaded());
        QVERIFY(!QFileInfo::exists(ledgerFile()));

        ledger.open();  // as each window does after its first paint
        QVERIFY(!ledger.loaded());
        ledger.load();  // as the program does, a moment later
        QVERIFY(ledger.loaded());
        QVERIFY(QFileInfo::exists(ledgerFile()));
        typeStay(*window, "09:30", "10:00");
        bill(*window);
        const std::vector<Stay> day = ledger.day({2026, 12, 24});
        QCOMPARE(day.size(), std::size_t{3});
        const char* const starts[] = {"08:00", "09:00", "09:30"};
        const std::int64_t fees[] = {500000, 250000, 250000};
        for (std::size_t i = 0; i < day.size(); ++i) {
            QCOMPARE(day[i].start, std::string(starts[i]));
            QCOMPARE(day[i].fee, fees[i]);
            QCOMPARE(day[i].state(), StayState::Kapandi);
        }
        QCOMPARE(messages_.notices, std::vector<std::string>{});
    }

    // Reads need the room and load it; the day start set before then holds.
    void aReadLoadsTheRoom() {
        LateLedger ledger(messages_);
        ledger.setDayStart(6 * 60);
        QVERIFY(ledger.day({2026, 12, 24}).empty());
        QVERIFY(ledger.loaded());
        Stay stay;
        stay.opened = {{2026, 12, 25}, 1, 0, 0};
        stay.closed = DateTime{{2026, 12, 25}, 1, 30, 0};
        stay.start = "01:00";
        stay.exit = "01:30";
        stay.minutes = 30;
        stay.rate = 500000;
        stay.fee = 250000;
        QVERIFY(ledger.save(stay));
        // Billed at 01:30 on the 25th: the 24th's business day.
        QCOMPARE(ledger.summary({2026, 12, 24}).stays, 1);
        QCOMPARE(ledger.summary({2026, 12, 25}).stays, 0);
    }

    // Every call reaches the room's own ledger, none one of Ledger's
    // defaults, which would read whole days where the room reads a part.
    void everyCallReachesTheRoomsLedger() {
        const LedgerRoom* linked = ledgerRoom();
        RecordingRoom room;
        linkLedgerRoom(&room);
        const auto relink = qScopeGuard([linked] { linkLedgerRoom(linked); });
        LateLedger ledger(messages_);
        ledger.setDayStart(360);  // kept until the room is there
        ledger.load();
        const Date date{2026, 12, 24};
        Stay stay;
        static_cast<void>(ledger.save(stay));
        static_cast<void>(ledger.remove(1));
        ledger.day(date);
        ledger.businessDay(date, 360);
        ledger.setDayStart(0);
        ledger.summary(date);
        ledger.newestFirst(date, StayState::Kapandi, 0, 10, {});
        ledger.countIn(date, StayState::Acik, {1});
        ledger.openStays(date, date);
        ledger.voidStay(1, "yanlış", 1, clock_.time);
        ledger.voidsOf({});
        ledger.voidsOn(date);
        ledger.pendingShift(clock_.time, 0);
        ledger.closeShift(clock_.time, 0, 0, 0);
        QCOMPARE(ledger.trouble(), std::string("trouble"));
        const std::vector<std::string> expected{
            "setDayStart", "open", "save", "remove", "day", "businessDay", "setDayStart",
            "summary", "newestFirst of a part", "countIn", "openStays", "voidStay", "voidsOf",
            "voidsOn", "pendingShift", "closeShift"};
        QCOMPARE(room.calls, expected);
    }

    // Without the module the user is told once what could not be loaded;
    // writes are refused (the keeper holds them), reads find nothing, and
    // "Gün Defteri" says why it does not open.
    void aMissingModuleIsToldOnceAndBreaksNothing() {
        const LedgerRoom* linked = ledgerRoom();
        QVERIFY(linked);
        linkLedgerRoom(nullptr);  // as the program: the module beside it, which is not there
        const auto relink = qScopeGuard([linked] { linkLedgerRoom(linked); });
        std::string problem;
        QVERIFY(!ledgerRoom(&problem));
        QVERIFY2(problem.find("tarmuno-ledger.so") != std::string::npos, problem.c_str());

        LateLedger ledger(messages_);
        ledger.load();
        ledger.load();
        QCOMPARE(messages_.notices.size(), std::size_t{1});
        QVERIFY2(messages_.notices[0].find(problem) != std::string::npos, messages_.notices[0].c_str());
        QVERIFY(!ledger.loaded());
        Stay stay;
        stay.opened = clock_.time;
        QVERIFY(!ledger.save(stay));
        QVERIFY(ledger.day({2026, 12, 24}).empty());
        QVERIFY(!ledger.pendingShift(clock_.time, 0));
        QVERIFY(ledger.trouble().find(problem) != std::string::npos);
        QCOMPARE(messages_.notices.size(), std::size_t{1});

        const std::unique_ptr<Form01> window = Table::open(store_, clock_, messages_);
        Table::of(*window)->keepStaysIn(ledger);
        typeStay(*window, "08:00", "09:00");
        bill(*window);  // the amount is still shown
        Table::of(*window)->showLedger();
        QVERIFY(!Table::of(*window)->ledgerWindow());
        QVERIFY(messages_.notices.size() >= 2);
        QVERIFY2(messages_.notices.back().find(problem) != std::string::npos,
                 messages_.notices.back().c_str());
        QVERIFY(!QFileInfo::exists(ledgerFile()));
    }
};

QTEST_MAIN(LedgerRoomTest)
#include "ledger_room_test.moc"
