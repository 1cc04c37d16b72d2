// The ledger as the program holds it before and after its room is loaded:
// nothing billed before then is lost, and a room that cannot be loaded is
// told once and breaks nothing.
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/ledger/late_ledger.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "test_support.hpp"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <type_traits>

using namespace tarmuno;
using namespace tarmuno::ui;

// The calls through the seam, each made once as the program makes it. The
// recording room's ledger below records a call only by naming its entry
// here, and the compiler makes it implement every function of Ledger and
// ShiftBook: a function added to either cannot be left out of the test.
namespace seam {

constexpr Date kDate{2026, 12, 24};
constexpr DateTime kAt{kDate, 10, 0, 0};

// Made by load(), not through LateLedger::open(), which leaves it to the program.
struct Open {
    static constexpr const char* name = "open";
};
#define TARMUNO_SEAM_CALL(Type, text, ...)                    \
    struct Type {                                             \
        static constexpr const char* name = text;             \
        static void make(LateLedger& ledger) { __VA_ARGS__; } \
    }
TARMUNO_SEAM_CALL(Save, "save", Stay stay; static_cast<void>(ledger.save(stay)));
TARMUNO_SEAM_CALL(Refresh, "refresh", Stay stay; static_cast<void>(ledger.refresh(stay)));
TARMUNO_SEAM_CALL(Remove, "remove", static_cast<void>(ledger.remove(1)));
TARMUNO_SEAM_CALL(Day, "day", ledger.day(kDate));
TARMUNO_SEAM_CALL(BusinessDay, "businessDay", ledger.businessDay(kDate, 360));
TARMUNO_SEAM_CALL(SetDayStart, "setDayStart", ledger.setDayStart(0));
TARMUNO_SEAM_CALL(Summary, "summary", ledger.summary(kDate));
TARMUNO_SEAM_CALL(NewestFirst, "newestFirst of a part",
                  ledger.newestFirst(kDate, StayState::Kapandi, 0, 10, {}));
TARMUNO_SEAM_CALL(CountIn, "countIn", ledger.countIn(kDate, StayState::Acik, {1}));
TARMUNO_SEAM_CALL(OpenStays, "openStays", ledger.openStays(kDate, kDate));
TARMUNO_SEAM_CALL(VoidStay, "voidStay", ledger.voidStay(1, "yanlış", 1, kAt));
TARMUNO_SEAM_CALL(VoidsOf, "voidsOf", ledger.voidsOf({}));
TARMUNO_SEAM_CALL(VoidsOn, "voidsOn", ledger.voidsOn(kDate));
TARMUNO_SEAM_CALL(PendingShift, "pendingShift", ledger.pendingShift(kAt, 0));
TARMUNO_SEAM_CALL(SetBusiness, "setBusiness", ledger.setBusiness("Yıldız Bilardo"));
TARMUNO_SEAM_CALL(CloseShift, "closeShift", ledger.closeShift(kAt, 0, 0, 0));
TARMUNO_SEAM_CALL(Trouble, "trouble", QCOMPARE(ledger.trouble(), std::string("trouble")));
TARMUNO_SEAM_CALL(InForce, "inForce", QCOMPARE(ledger.inForce()->version, 3));
TARMUNO_SEAM_CALL(Version, "version", QCOMPARE(ledger.version(2)->version, 2));
TARMUNO_SEAM_CALL(Publish, "publish",
                  QCOMPARE(ledger.publish(Tariff{}), std::optional<std::int64_t>(4)));
TARMUNO_SEAM_CALL(StopTariff, "stopTariff", QVERIFY(ledger.stopTariff()));
#undef TARMUNO_SEAM_CALL

template <typename... Call>
struct Calls {
    template <typename C>
    static constexpr bool has = (std::is_same_v<C, Call> || ...);
    static void make(LateLedger& ledger) { (Call::make(ledger), ...); }
    static std::vector<std::string> names() { return {Call::name...}; }
};
using Through = Calls<Save, Refresh, Remove, Day, BusinessDay, SetDayStart, Summary, NewestFirst,
                      CountIn, OpenStays, VoidStay, VoidsOf, VoidsOn, PendingShift, SetBusiness,
                      CloseShift, Trouble, InForce, Version, Publish, StopTariff>;

}  // namespace seam

// A room whose ledger only says which of its functions was called.
class RecordingRoom final : public LedgerRoom {
public:
    class Book final : public Ledger, public ShiftBook, public TariffStore {
    public:
        explicit Book(std::vector<std::string>& calls) : calls_(calls) {}
        void open() override { reached<seam::Open>(); }
        bool save(Stay&) override { return reached<seam::Save>(), true; }
        bool refresh(Stay&) override { return reached<seam::Refresh>(), true; }
        bool remove(std::int64_t) override { return reached<seam::Remove>(), true; }
        std::vector<Stay> day(const Date&) override {
            return reached<seam::Day>(), std::vector<Stay>{};
        }
        std::vector<Stay> businessDay(const Date&, int) override {
            return reached<seam::BusinessDay>(), std::vector<Stay>{};
        }
        void setDayStart(int) override { reached<seam::SetDayStart>(); }
        DaySummary summary(const Date&) override { return reached<seam::Summary>(), DaySummary{}; }
        std::vector<Stay> newestFirst(const Date&, StayState, std::int64_t, int,
                                      const std::vector<std::int64_t>&) override {
            return reached<seam::NewestFirst>(), std::vector<Stay>{};
        }
        std::int64_t countIn(const Date&, StayState, const std::vector<std::int64_t>&) override {
            return reached<seam::CountIn>(), 0;
        }
        std::vector<Stay> openStays(const Date&, const Date&) override {
            return reached<seam::OpenStays>(), std::vector<Stay>{};
        }
        std::string trouble() const override { return reached<seam::Trouble>(), "trouble"; }
        VoidOutcome voidStay(std::int64_t, const std::string&, int, const DateTime&) override {
            return reached<seam::VoidStay>(), VoidOutcome::Done;
        }
        std::vector<VoidedStay> voidsOf(const std::vector<Stay>&) override {
            return reached<seam::VoidsOf>(), std::vector<VoidedStay>{};
        }
        std::vector<VoidedStay> voidsOn(const Date&) override {
            return reached<seam::VoidsOn>(), std::vector<VoidedStay>{};
        }
        std::optional<ShiftReport> pendingShift(const DateTime&, int) override {
            return reached<seam::PendingShift>(), std::nullopt;
        }
        void setBusiness(const std::string&) override { reached<seam::SetBusiness>(); }
        std::optional<ShiftReport> closeShift(const DateTime&, int, std::int64_t,
                                              std::int64_t) override {
            return reached<seam::CloseShift>(), std::nullopt;
        }
        std::shared_ptr<const Tariff> inForce() override {
            return reached<seam::InForce>(), numbered(3);
        }
        std::shared_ptr<const Tariff> version(std::int64_t number) override {
            return reached<seam::Version>(), numbered(number);
        }
        std::optional<std::int64_t> publish(const Tariff&) override {
            return reached<seam::Publish>(), 4;
        }
        bool stopTariff() override { return reached<seam::StopTariff>(), true; }

    private:
        static std::shared_ptr<const Tariff> numbered(std::int64_t number) {
            Tariff tariff;
            tariff.version = number;
            return std::make_shared<const Tariff>(tariff);
        }
        template <typename Call>
        void reached() const {
            static_assert(seam::Through::has<Call> || std::is_same_v<Call, seam::Open>,
                          "a call the test does not make: add it to seam::Through");
            calls_.emplace_back(Call::name);
        }
        std::vector<std::string>& calls_;
    };

    mutable std::vector<std::string> calls;

    Store makeLedger(std::string, Messages&, const std::string&) const override {
        auto book = std::make_unique<Book>(calls);
        ShiftBook* shift = book.get();
        TariffStore* tariffs = book.get();
        return {std::move(book), shift, tariffs};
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
    std::unique_ptr<HallLink> startHall(const ServerSettings&, std::string) const override {
        return nullptr;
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
    // "Sınıf" in the window's menus: its submenu of classes.
    static QMenu* classMenu(const Form01& window) {
        const auto* entry = window.findChild<QAction*>(QStringLiteral("Sınıf"));
        return entry ? entry->menu() : nullptr;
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

    // A table priced by the ledger's tariff shows its amount, its trace as
    // the fee's tooltip, and bills the stay with its version; with none in
    // force it shows the calculator's fee.
    void aTablePricesByTheTariffInForceInTheLedger() {
        LateLedger ledger(messages_);
        ledger.load();
        const std::unique_ptr<Form01> window = Table::open(store_, clock_, messages_);
        Table::of(*window)->keepStaysIn(ledger);
        Table::of(*window)->priceBy(ledger);
        const auto fee = [&] { return window->findChild<QLineEdit*>(QStringLiteral("Ücret")); };
        typeStay(*window, "08:00", "09:01");
        QCOMPARE(fee()->text(), QStringLiteral("500000"));
        QCOMPARE(fee()->toolTip(), QStringLiteral("1 sa 1 dk × 500000 ≈ 508333,33 → 500000"));
        bill(*window);

        Tariff tariff;
        tariff.name = "Sabah";
        tariff.houseRate = 500000;
        tariff.bands = {{"Sabah", kEveryDay, std::nullopt, 0, 12 * 60, 300000}};
        tariff.firstBlock = 60;
        tariff.step = 15;
        QCOMPARE(ledger.publish(tariff), std::optional<std::int64_t>(1));
        Table::of(*window)->setFree();  // the next stay begins with it in force
        typeStay(*window, "08:00", "09:01");
        QCOMPARE(fee()->text(), QStringLiteral("400000"));  // 75 dk × 300000 = 375000
        QVERIFY2(fee()->toolTip().contains(QStringLiteral("Tarife \"Sabah\" s.1")),
                 qPrintable(fee()->toolTip()));
        const QString trace = fee()->toolTip();
        bill(*window);
        const std::vector<Stay> day = ledger.day({2026, 12, 24});
        QCOMPARE(day.size(), std::size_t{2});
        QCOMPARE(day[0].tariffVersion, 0);
        QCOMPARE(day[1].tariffVersion, 1);
        QCOMPARE(day[1].fee, 400000);
        QCOMPARE(QString::fromStdString(day[1].working), trace);
    }

    // "Mola" (Ctrl+P) is written to the ledger before the title says it;
    // the fee stands still while it lasts; a program started again on the
    // same file (as after a kill) finds the stay still paused, and one
    // played on still running. Without a tariff there is no pause.
    void aPauseIsKeptInTheLedgerAcrossARestart() {
        LateLedger ledger(messages_);
        ledger.load();
        auto window = Table::open(store_, clock_, messages_);
        Table* table = Table::of(*window);
        table->keepStaysIn(ledger);
        table->priceBy(ledger);
        const auto fee = [&] {
            return window->findChild<QLineEdit*>(QStringLiteral("Ücret"))->text();
        };
        typeStay(*window, "08:00", "09:01");
        emit window->pauseRequested();
        QCOMPARE(messages_.notices.size(), std::size_t{1});
        QVERIFY(!table->isPaused());
        QVERIFY(!window->windowTitle().contains(QStringLiteral("mola")));

        Tariff tariff;
        tariff.name = "Sabah";
        tariff.houseRate = 600000;
        QVERIFY(ledger.publish(tariff));
        clock_.time = {{2026, 12, 24}, 9, 59, 0};
        table->setFree();
        clock_.time = {{2026, 12, 24}, 10, 30, 0};
        typeStay(*window, "10:00", "10:30");
        emit window->pauseRequested();
        QVERIFY(table->isPaused());
        QCOMPARE(messages_.notices.size(), std::size_t{1});
        QVERIFY2(window->windowTitle().endsWith(QStringLiteral("(mola)")),
                 qPrintable(window->windowTitle()));
        QCOMPARE(fee(), QStringLiteral("300000"));  // 30 dk × 600000
        clock_.time = {{2026, 12, 24}, 10, 50, 0};
        typeStay(*window, "10:00", "10:50");
        QCOMPARE(fee(), QStringLiteral("300000"));
        {
            RecordingMessages quiet;
            SqliteLedger again(ledgerFile().toStdString(), quiet);
            const std::vector<Stay> open = again.openStays({2026, 12, 24}, {2026, 12, 24});
            QCOMPARE(open.size(), std::size_t{1});
            QCOMPARE(open[0].pauses.size(), std::size_t{1});
            QVERIFY(!open[0].pauses[0].until);
            // The program started again brings it back paused.
            auto restarted = Table::open(store_, clock_, messages_, 2);
            Table::of(*restarted)->keepStaysIn(again);
            Table::of(*restarted)->priceBy(again);
            Table::of(*restarted)->restore(open[0]);
            QVERIFY(Table::of(*restarted)->isPaused());
            QVERIFY(restarted->windowTitle().contains(QStringLiteral("mola")));
            QCOMPARE(restarted->findChild<QLineEdit*>(QStringLiteral("Ücret"))->text(),
                     QStringLiteral("300000"));
        }
        emit window->pauseRequested();  // plays on
        QVERIFY(!table->isPaused());
        QVERIFY(!window->windowTitle().contains(QStringLiteral("mola")));
        clock_.time = {{2026, 12, 24}, 11, 10, 0};
        typeStay(*window, "10:00", "11:10");
        QCOMPARE(fee(), QStringLiteral("500000"));  // 70 − 20 paused = 50 dk
        RecordingMessages quiet;
        SqliteLedger again(ledgerFile().toStdString(), quiet);
        const std::vector<Stay> open = again.openStays({2026, 12, 24}, {2026, 12, 24});
        QCOMPARE(open.size(), std::size_t{1});
        QCOMPARE(open[0].pauses, (std::vector<Pause>{{{{2026, 12, 24}, 10, 30, 0},
                                                      DateTime{{2026, 12, 24}, 10, 50, 0}}}));
    }

    // "Sınıf" in a window's menus: the class chosen prices the next stay by
    // its bands and is kept under the window's number, so a restart (as
    // after a kill) opens the window with it; a stay running when it was
    // chosen, and brought back after the restart, keeps its own.
    void aWindowsClassPricesItsNextStaysAndOutlivesARestart() {
        LateLedger ledger(messages_);
        ledger.load();
        Tariff tariff;
        tariff.name = "Salon";
        tariff.houseRate = 500000;
        tariff.bands = {{"Gündüz", kEveryDay, std::nullopt, 0, 0, 300000}};
        tariff.classes = {{"Snooker", {{"Snooker", kEveryDay, std::nullopt, 0, 0, 1200000}}},
                          {"PlayStation", {}}};
        QVERIFY(ledger.publish(tariff));
        auto window = Table::open(store_, clock_, messages_, 2);
        Table* table = Table::of(*window);
        table->keepStaysIn(ledger);
        table->priceBy(ledger);
        const auto fee = [](const Form01& w) {
            return w.findChild<QLineEdit*>(QStringLiteral("Ücret"))->text();
        };
        typeStay(*window, "08:00", "10:00");
        QCOMPARE(fee(*window), QStringLiteral("600000"));  // the tariff's own bands

        // Chosen as the clerk does: the menu opens with the tariff's classes.
        QMenu* menu = classMenu(*window);
        QVERIFY(menu);
        emit menu->aboutToShow();
        QStringList offered;
        for (const QAction* entry : menu->actions()) offered << entry->objectName();
        QCOMPARE(offered,
                 (QStringList{QStringLiteral("Sınıf Genel"), QStringLiteral("Sınıf Snooker"),
                              QStringLiteral("Sınıf PlayStation")}));
        QVERIFY(menu->actions()[0]->isChecked());
        menu->findChild<QAction*>(QStringLiteral("Sınıf Snooker"))->trigger();
        QCOMPARE(table->tableClass(), std::string("Snooker"));
        QCOMPARE((store_.values[{"Tarmuno", "Sınıf", "2"}]), std::string("Snooker"));
        QVERIFY(window->accessibleDescription().contains(QStringLiteral("Snooker")));
        QVERIFY(!window->windowTitle().contains(QStringLiteral("Snooker")));
        typeStay(*window, "08:00", "11:00");
        QCOMPARE(fee(*window), QStringLiteral("900000"));  // still its own: 3 sa × 300000

        RecordingMessages quiet;
        SqliteLedger again(ledgerFile().toStdString(), quiet);
        const std::vector<Stay> open = again.openStays({2026, 12, 24}, {2026, 12, 24});
        QCOMPARE(open.size(), std::size_t{1});
        QCOMPARE(open[0].tableClass, std::string());
        auto restarted = Table::open(store_, clock_, messages_, 2);
        Table* back = Table::of(*restarted);
        back->keepStaysIn(again);
        back->priceBy(again);
        QCOMPARE(back->tableClass(), std::string("Snooker"));
        back->restore(open[0]);
        // As last written, 08:00–10:00, by its own bands: not the class's 2.400.000.
        QCOMPARE(fee(*restarted), QStringLiteral("600000"));
        bill(*restarted);
        typeStay(*restarted, "11:00", "12:00");
        QCOMPARE(fee(*restarted), QStringLiteral("1200000"));  // the class's band
        bill(*restarted);
        const std::vector<Stay> day = again.day({2026, 12, 24});
        QCOMPARE(day.size(), std::size_t{2});
        QCOMPARE(day[0].tableClass, std::string());
        QCOMPARE(day[1].tableClass, std::string("Snooker"));
        QCOMPARE(day[1].fee, 1200000);

        // Back to the tariff's own bands, and a class with no bands of its
        // own at the house rate; another window's class is its own.
        emit classMenu(*restarted)->aboutToShow();
        classMenu(*restarted)->findChild<QAction*>(QStringLiteral("Sınıf PlayStation"))->trigger();
        typeStay(*restarted, "12:00", "13:00");
        QCOMPARE(fee(*restarted), QStringLiteral("500000"));
        bill(*restarted);
        auto other = Table::open(store_, clock_, messages_, 3);
        Table::of(*other)->keepStaysIn(again);
        Table::of(*other)->priceBy(again);
        QCOMPARE(Table::of(*other)->tableClass(), std::string());
        QCOMPARE(quiet.notices, std::vector<std::string>{});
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
        seam::Through::make(ledger);
        std::vector<std::string> expected{seam::SetDayStart::name, seam::Open::name};
        for (std::string& name : seam::Through::names()) expected.push_back(std::move(name));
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
