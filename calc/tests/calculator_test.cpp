/*
 * Drives the calculator through an in-memory window, settings store, clock and message sink, and
 * checks what the user would see and what ends up stored. Stored values and the time are set
 * before load(), which reads both; clicks, key strokes and ticks follow, and the fields, store and
 * messages are read back. A notice leaves the program running, while a failure ends it and later
 * events are ignored. Rates move in steps of 50000 from position 1 to 1000, and fees round to the
 * nearest 50000, exact halves going up.
 */
#include "tarmuno/in_memory_program.hpp"
#include "tarmuno/shift.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmuno {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;

// Protected inheritance lets a test name window, store, clock, messages and calculator directly.
// Each test gets a new fixture, so no stored value or message carries over; table tests build one
// program per case instead.
class Program : public ::testing::Test, protected InMemoryProgram {
protected:
    std::string field(TextField f) const { return window.text(f); }

    // Ticks every 10 s for the given time, as the window's timer does.
    void runFor(int seconds) {
        // The clock moves before each tick so that the tick sees the new time. A length that is no
        // multiple of 10 runs on to the next: 25 gives three ticks.
        for (int t = 0; t < seconds; t += 10) {
            clock.advance(10);
            window.tick();
        }
    }
};

TEST_F(Program, FirstRunWritesDefaultsAndShowsAZeroFee) {
    clock.set(14, 35, 20);
    window.load();

    EXPECT_EQ(stored(kRateKey), "500000");
    EXPECT_EQ(stored(kTrackingKey), "1");
    EXPECT_TRUE(window.trackingChecked());
    EXPECT_EQ(window.ratePosition(), 10);
    EXPECT_EQ(field(TextField::SaatUcreti), "500000");
    EXPECT_EQ(field(TextField::Baslangic), "14:35");
    EXPECT_EQ(field(TextField::Cikis), "14:35");
    EXPECT_EQ(field(TextField::Ucret), "0");
    EXPECT_FALSE(window.isVisible(InfoBox::Bilgi1));
    EXPECT_THAT(messages.notices, IsEmpty());
    EXPECT_THAT(messages.failures, IsEmpty());

    // The running stay's fee grows with the clock: 3 minutes price at 25000.
    runFor(100);  // 14:37:00
    // 14:35 to 14:37 is 2 minutes: 500000 * 2 / 60 = 16666, under half a step, so the fee stays 0.
    EXPECT_EQ(field(TextField::Ucret), "0");
    runFor(60);  // 14:38:00
    EXPECT_EQ(field(TextField::Cikis), "14:38");
    EXPECT_EQ(field(TextField::Ucret), "50000");
}

TEST_F(Program, StoredRateSetsThePositionHalvesToEven) {
    struct Case {
        const char* stored;
        int position;
        const char* rate;  // shown and stored afterwards
    };
    // The position is rate / 50000: 125000 gives 2.5 and goes to 2, 175000 gives 3.5 and goes to
    // 4, 50025000 gives 1000.5 and goes to 1000. Above position 1 the position's multiple replaces
    // the stored text. At position 1 the text is kept, as 60000 (1.2) and 25000.5 (just over 0.5)
    // show.
    const Case cases[] = {
        {"125000", 2, "100000"},        {"175000", 4, "200000"},   {"60000", 1, "60000"},
        {"75000", 2, "100000"},         {"550000", 11, "550000"},  {"50000000", 1000, "50000000"},
        {"50025000", 1000, "50000000"}, {" 125000 ", 2, "100000"}, {"25000.5", 1, "25000.5"},
    };
    for (const auto& c : cases) {
        InMemoryProgram p;
        p.storeValue(kRateKey, c.stored);
        p.window.load();
        EXPECT_EQ(p.window.ratePosition(), c.position) << c.stored;
        EXPECT_EQ(p.window.text(TextField::SaatUcreti), c.rate) << c.stored;
        EXPECT_EQ(p.stored(kRateKey), c.rate) << c.stored;
        EXPECT_THAT(p.messages.notices, IsEmpty()) << c.stored;
    }
}

TEST_F(Program, RateRoundingToTheFirstPositionKeepsTheStoredText) {
    storeValue(kRateKey, "60000");
    clock.set(10, 0);
    window.load();
    for (const auto& [key, value] : store.writes) EXPECT_NE(key, "SaatÜcreti");

    window.setText(TextField::Cikis, "11:00");
    EXPECT_EQ(field(TextField::Ucret), "50000");  // 60000 + half a step, down to the step
    // The click goes by position and adds no step to the text: 1 becomes 2, so the rate is 100000,
    // not 110000.
    window.clickUp();
    EXPECT_EQ(stored(kRateKey), "100000");
}

TEST_F(Program, DamagedStoredValuesAreRepairedAndTold) {
    struct Case {
        const char* rate;      // nullptr: absent
        const char* tracking;  // nullptr: absent
        bool rateDamaged;
        bool trackingDamaged;
        const char* dayStart = nullptr;  // nullptr: absent
    };
    // A rate must be a finite number whose position lies within 1 to 1000. 25000 gives 0.5, rounds
    // to 0 and is too low; 50025001 gives just over 1000.5, rounds to 1001 and is too high. A day
    // start needs a two-digit hour and a real time, so 6:00, 24:00 and 06:60 are refused.
    const Case cases[] = {
        {"abc", nullptr, true, false},    {"   ", nullptr, true, false},
        {"nan", nullptr, true, false},    {"inf", nullptr, true, false},
        {"25000", nullptr, true, false},  {"0", nullptr, true, false},
        {"-60000", nullptr, true, false}, {"50025001", nullptr, true, false},
        {"1e300", nullptr, true, false},  {"1e400", nullptr, true, false},
        {nullptr, "evet", false, true},   {nullptr, "nan", false, true},
        {"12abc", "1x", true, true},
        {nullptr, nullptr, false, false, "24:00"},
        {nullptr, nullptr, false, false, "6:00"},
        {"abc", nullptr, true, false, "06:60"},
    };
    for (const auto& c : cases) {
        const std::string label =
            std::string(c.rate ? c.rate : "-") + " / " + (c.tracking ? c.tracking : "-");
        InMemoryProgram p;
        // An absent value is left out of the store. It ends at the default as bad text does, but
        // isn't told.
        if (c.rate) p.storeValue(kRateKey, c.rate);
        if (c.tracking) p.storeValue(kTrackingKey, c.tracking);
        if (c.dayStart) p.storeValue(kDayStartKey, c.dayStart);
        p.window.load();

        EXPECT_THAT(p.messages.failures, IsEmpty()) << label;
        EXPECT_EQ(p.window.ratePosition(), 10) << label;
        EXPECT_EQ(p.window.text(TextField::SaatUcreti), "500000") << label;
        EXPECT_EQ(p.stored(kRateKey), "500000") << label;
        EXPECT_TRUE(p.window.trackingChecked()) << label;
        EXPECT_EQ(p.stored(kTrackingKey), "1") << label;
        EXPECT_EQ(p.window.text(TextField::Ucret), "0") << label;
        const auto& notices = p.messages.notices;
        ASSERT_EQ(notices.size(), 1U) << label;  // one notice, naming each setting
        // Comparing with the flag works both ways: a damaged setting must be named, and one that
        // was merely absent must not.
        EXPECT_EQ(notices[0].find("saat ücreti") != std::string::npos, c.rateDamaged) << label;
        EXPECT_EQ(notices[0].find("takip") != std::string::npos, c.trackingDamaged) << label;
        EXPECT_EQ(notices[0].find("gün başlangıcı") != std::string::npos, c.dayStart != nullptr)
            << label;
        if (c.dayStart) {
            EXPECT_EQ(p.stored(kDayStartKey), "00:00") << label;
        }
    }
}

TEST_F(Program, AValidOrAbsentDayStartIsLeftAlone) {
    InMemoryProgram set;
    set.storeValue(kDayStartKey, "06:00");
    set.window.load();
    EXPECT_EQ(set.stored(kDayStartKey), "06:00");
    EXPECT_EQ(StoredDayStart(set.store), 6 * 60);
    InMemoryProgram absent;
    absent.window.load();
    // Not written: a file without it means midnight, exactly as before.
    EXPECT_EQ(absent.stored(kDayStartKey), "");
    EXPECT_EQ(StoredDayStart(absent.store), 0);
}

TEST_F(Program, TrackingOffStillFillsBothTimesButTicksChangeNothing) {
    storeValue(kTrackingKey, "0");
    clock.set(8, 15);
    window.load();
    EXPECT_FALSE(window.trackingChecked());
    EXPECT_EQ(field(TextField::Baslangic), "08:15");
    EXPECT_EQ(field(TextField::Cikis), "08:15");
    EXPECT_EQ(stored(kTrackingKey), "0");
    // Ten minutes pass. With tracking on, the exit would read 08:25 and the fee 100000, from a raw
    // 83333.
    runFor(600);
    EXPECT_EQ(field(TextField::Cikis), "08:15");
    EXPECT_EQ(field(TextField::Ucret), "0");
}

TEST_F(Program, TrackingValueOtherThanOneLeavesTheBoxAndStoreAlone) {
    storeValue(kTrackingKey, "2");
    window.load();
    // 2 is a number, so it isn't damage as "evet" is and brings no notice. It isn't 1 either, so
    // the box stays clear.
    EXPECT_FALSE(window.trackingChecked());
    EXPECT_EQ(stored(kTrackingKey), "2");
    EXPECT_THAT(messages.notices, IsEmpty());
}

// A store can fail when a value is written, or, when it stores an event's
// values together, once the event ends; the user hears the same either way.
struct StoreFailure {
    const char* how;
    void (*arrange)(MemorySettingsStore&);
};
const StoreFailure kStoreFailures[] = {
    {"every write fails", [](MemorySettingsStore& s) { s.failWrites = true; }},
    {"an event's values cannot be stored",
     [](MemorySettingsStore& s) {
         // Both flags are needed: only values held back during the event can fail at its end.
         s.keepUntilEventEnds = true;
         s.failEventEnds = true;
     }},
};

TEST(StoreFailures, FailingStoreKeepsWorkingAndTellsOnce) {
    for (const auto& failure : kStoreFailures) {
        SCOPED_TRACE(failure.how);
        InMemoryProgram p;
        failure.arrange(p.store);
        p.clock.set(10, 0);
        p.window.load();
        EXPECT_THAT(p.messages.failures, IsEmpty());
        EXPECT_EQ(p.window.text(TextField::SaatUcreti), "500000");
        EXPECT_EQ(p.window.ratePosition(), 10);
        EXPECT_TRUE(p.window.trackingChecked());
        ASSERT_EQ(p.messages.notices.size(), 1U);
        EXPECT_THAT(p.messages.notices[0], HasSubstr("kaydedilemedi"));

        // These changes fail to store as well, but the user has already been told. The new rate
        // still counts: one hour costs 550000.
        p.window.clickUp();
        p.window.clickTracking();
        p.window.setText(TextField::Cikis, "11:00");
        EXPECT_EQ(p.window.text(TextField::SaatUcreti), "550000");
        EXPECT_EQ(p.window.text(TextField::Ucret), "550000");
        EXPECT_EQ(p.messages.notices.size(), 1U);
        EXPECT_THAT(p.store.values, IsEmpty());
    }
}

TEST(StoreFailures, DamagedAndUnwritableIsOneNoticeThatClaimsNoReset) {
    for (const auto& failure : kStoreFailures) {
        SCOPED_TRACE(failure.how);
        InMemoryProgram p;
        p.storeValue(kRateKey, "xyz");
        p.storeValue(kTrackingKey, "evet");
        failure.arrange(p.store);
        p.window.load();
        ASSERT_EQ(p.messages.notices.size(), 1U);
        const std::string& notice = p.messages.notices[0];
        EXPECT_THAT(notice, HasSubstr("saat ücreti ayarı bozuktu (\"xyz\")"));
        EXPECT_THAT(notice, HasSubstr("bu çalışmada 500000 kullanılıyor"));
        EXPECT_THAT(notice, HasSubstr("takip et\" ayarı bozuktu (\"evet\")"));
        EXPECT_THAT(notice, HasSubstr("kaydedilemedi"));
        // The store still holds the damaged text, so the notice may speak of this run only and
        // claim no reset.
        EXPECT_THAT(notice, Not(HasSubstr("yeniden ayarlandı")));
        EXPECT_EQ(p.stored(kRateKey), "xyz");  // nothing could be written
        EXPECT_EQ(p.window.text(TextField::SaatUcreti), "500000");
        EXPECT_TRUE(p.window.trackingChecked());

        p.window.clickUp();  // a later failed write is not told again
        p.window.clickTracking();
        EXPECT_EQ(p.messages.notices.size(), 1U);
        EXPECT_THAT(p.messages.failures, IsEmpty());
    }
}

TEST_F(Program, EachEventsValuesAreStoredTogetherWhenItEnds) {
    store.keepUntilEventEnds = true;
    window.load();
    // Both defaults, and the box's own write, in one go.
    EXPECT_EQ(store.commits, 1);
    EXPECT_EQ(stored(kRateKey), "500000");
    EXPECT_EQ(stored(kTrackingKey), "1");
    window.clickUp();
    window.clickTracking();
    // One commit from load() and one from each click; the rate change nested in a click must not
    // add its own.
    EXPECT_EQ(store.commits, 3);
    EXPECT_EQ(stored(kRateKey), "550000");
    EXPECT_EQ(stored(kTrackingKey), "0");
    // Nested changes belong to the event that caused them.
    EXPECT_EQ(store.eventsBegun, store.eventsEnded);
    EXPECT_THAT(messages.notices, IsEmpty());
}

TEST_F(Program, RepairThatWasStoredNamesTheDamagedValue) {
    // The value is 31 characters with a line break last. The notice quotes the first 20 and an
    // ellipsis, so the break never reaches the message.
    storeValue(kRateKey, std::string(30, '#') + "\n");
    window.load();
    ASSERT_EQ(messages.notices.size(), 1U);
    EXPECT_EQ(messages.notices[0], "Kayıtlı saat ücreti ayarı bozuktu (\"" + std::string(20, '#') +
                                       "…\"); 500000 olarak yeniden ayarlandı.");
    EXPECT_EQ(stored(kRateKey), "500000");
}

TEST_F(Program, StoredRateLongerThanTheFieldKeepsIsDamaged) {
    // A number in itself, but the field would cut it to another one.
    storeValue(kRateKey, std::string(40000, '0') + "60000");
    window.load();
    EXPECT_EQ(field(TextField::SaatUcreti), "500000");
    EXPECT_EQ(stored(kRateKey), "500000");
    ASSERT_EQ(messages.notices.size(), 1U);
    EXPECT_THAT(messages.notices[0], HasSubstr("saat ücreti"));
    EXPECT_THAT(messages.failures, IsEmpty());
}

TEST_F(Program, EveryKeystrokeRecomputesFromTheTextSoFar) {
    clock.set(10, 0);
    window.load();
    for (int i = 0; i < 5; ++i) window.backspace(TextField::Baslangic);
    EXPECT_EQ(field(TextField::Ucret), "5000000");  // empty start reads 00:00

    std::vector<std::pair<std::string, std::string>> seen;
    for (const char key : std::string("9:05")) {
        window.typeKeys(TextField::Baslangic, std::string(1, key));
        seen.emplace_back(field(TextField::Baslangic), field(TextField::Ucret));
    }
    // The hour comes from the first two characters and the minute from the last two, so a lone 9
    // serves as both. 9:09 to 10:00 is 51 minutes, exactly 425000, which rounds up to 450000. 9:0
    // ends in ":0", read as 0. 9:05 leaves 55 minutes, 458333, which rounds down to 450000.
    EXPECT_THAT(seen, ElementsAre(Pair("9", "450000"),       // 9:09 -> 10:00
                                  Pair("9:", "450000"),      // still 9:09
                                  Pair("9:0", "500000"),     // 9:00
                                  Pair("9:05", "450000")));  // 9:05
    window.typeKeys(TextField::Cikis, "ğ");                  // "10:00ğ": minute piece "0ğ"
    EXPECT_EQ(field(TextField::Ucret), "450000");
}

TEST_F(Program, TicksFollowTheClockAcrossMidnight) {
    clock.set(23, 58, 0);
    window.load();
    std::vector<std::pair<std::string, std::string>> perMinute;
    for (int minute = 0; minute < 4; ++minute) {
        runFor(60);
        perMinute.emplace_back(field(TextField::Cikis), field(TextField::Ucret));
    }
    // The stays are 1, 2, 3 and 4 minutes, raw 8333, 16666, 25000 and 33333. Past midnight the
    // exit counts as the next day, so the fee goes on growing instead of turning negative.
    EXPECT_THAT(perMinute, ElementsAre(Pair("23:59", "0"), Pair("00:00", "0"),
                                       Pair("00:01", "50000"), Pair("00:02", "50000")));

    window.clickTracking();
    EXPECT_EQ(stored(kTrackingKey), "0");
    runFor(600);
    EXPECT_EQ(field(TextField::Cikis), "00:02");

    window.clickTracking();  // no refresh until the next tick
    EXPECT_EQ(stored(kTrackingKey), "1");
    EXPECT_EQ(field(TextField::Cikis), "00:02");
    // One tick catches up all ten minutes, because it reads the clock and doesn't count ticks. 14
    // minutes come to 116666, nearest to 100000.
    window.tick();
    EXPECT_EQ(field(TextField::Cikis), "00:12");
    EXPECT_EQ(field(TextField::Ucret), "100000");  // 14 minutes
}

TEST_F(Program, TickOverwritesATypedExitWhileTracking) {
    clock.set(10, 0);
    window.load();
    window.setText(TextField::Cikis, "12:00");
    EXPECT_EQ(field(TextField::Ucret), "1000000");
    window.tick();
    EXPECT_EQ(field(TextField::Cikis), "10:00");
    EXPECT_EQ(field(TextField::Ucret), "0");
}

TEST_F(Program, RateArrowsStepAndStopAtTheBounds) {
    clock.set(10, 0);
    window.load();
    window.setText(TextField::Cikis, "11:00");
    window.clickUp();
    EXPECT_EQ(window.ratePosition(), 11);
    EXPECT_EQ(field(TextField::SaatUcreti), "550000");
    EXPECT_EQ(stored(kRateKey), "550000");
    EXPECT_EQ(field(TextField::Ucret), "550000");

    // Ten clicks take the position from 11 to 1; the other ten must do nothing.
    for (int i = 0; i < 20; ++i) window.clickDown();
    EXPECT_EQ(window.ratePosition(), 1);
    EXPECT_EQ(stored(kRateKey), "50000");
    // The count shows that a click at the bound stores nothing, not even the same value again.
    const auto writes = store.writes.size();
    window.clickDown();
    EXPECT_EQ(store.writes.size(), writes);
    EXPECT_EQ(field(TextField::SaatUcreti), "50000");

    InMemoryProgram top;
    top.storeValue(kRateKey, "50000000");
    top.window.load();
    ASSERT_EQ(top.window.ratePosition(), 1000);
    const auto before = top.store.writes.size();
    top.window.clickUp();
    EXPECT_EQ(top.window.ratePosition(), 1000);
    EXPECT_EQ(top.store.writes.size(), before);
}

TEST_F(Program, ClickAreaTogglesBothInfoBoxes) {
    window.load();
    window.clickImage1();
    EXPECT_TRUE(window.isVisible(InfoBox::Bilgi1));
    EXPECT_TRUE(window.isVisible(InfoBox::Bilgi2));
    window.clickImage1();
    EXPECT_FALSE(window.isVisible(InfoBox::Bilgi1));
    EXPECT_FALSE(window.isVisible(InfoBox::Bilgi2));

    // Bilgi1 is hidden and Bilgi2 shown. The click gives both the opposite of Bilgi1, so Bilgi2
    // stays visible; if each box flipped on its own, it would vanish here.
    window.setVisible(InfoBox::Bilgi2, true);  // out of step: follows Bilgi1
    window.clickImage1();
    EXPECT_TRUE(window.isVisible(InfoBox::Bilgi2));
    window.clickImage1();
    EXPECT_FALSE(window.isVisible(InfoBox::Bilgi2));
}

TEST_F(Program, NestedFailureIsReportedOnceAndEndsEventHandling) {
    clock.set(10, 0);
    window.load();
    ASSERT_EQ(field(TextField::Ucret), "0");
    // Only an outside change can put a non-number here; nothing in the program does.
    window.setText(TextField::SaatUcreti, "bozuk");
    clock.set(11, 0);
    window.tick();  // Çıkış changes, its handler fails inside the tick

    // The failing handler runs inside the tick's, yet only one of the two levels may report.
    ASSERT_EQ(messages.failures.size(), 1U);
    EXPECT_THAT(messages.failures[0], HasSubstr("Tür uyuşmazlığı"));
    EXPECT_TRUE(calculator.ended());
    EXPECT_EQ(field(TextField::Ucret), "0");

    const auto writes = store.writes.size();
    window.clickUp();
    window.clickTracking();
    window.tick();
    EXPECT_EQ(store.writes.size(), writes);
    EXPECT_EQ(messages.failures.size(), 1U);
    EXPECT_THAT(messages.notices, IsEmpty());
}

// Messages and a store that throw where the real ones might: a dialog that
// cannot be created, a store that runs out of memory.
class ThrowingMessages final : public Messages {
public:
    // The text is recorded before the throw, so a test can count messages that failed to show.
    void notice(std::string_view text) override {
        notices.emplace_back(text);
        if (throwOnNotice) throw std::runtime_error("notice box");
    }
    void failure(std::string_view text) override {
        failures.emplace_back(text);
        if (throwOnFailure) throw std::bad_alloc();
    }
    bool throwOnNotice = false;
    bool throwOnFailure = false;
    std::vector<std::string> notices;
    std::vector<std::string> failures;
};

// Passes reads and writes on to inner unless told to throw. Tests reach inner directly to plant
// values and count writes.
class ThrowingStore final : public SettingsStore {
public:
    std::string read(std::string_view app, std::string_view section,
                     std::string_view key) override {
        if (throwOnRead) throw std::runtime_error("read");
        return inner.read(app, section, key);
    }
    bool write(std::string_view app, std::string_view section, std::string_view key,
               std::string_view value) override {
        // A handler for std::exception alone would let an int through, so the calculator has to
        // catch anything at all.
        if (throwOnWrite) throw 42;  // not even an exception type
        return inner.write(app, section, key, value);
    }
    bool throwOnRead = false;
    bool throwOnWrite = false;
    MemorySettingsStore inner;
};

struct Faulty {
    Faulty() { window.attach(calculator); }
    MemoryWindow window;
    ThrowingStore store;
    ManualClock clock;
    ThrowingMessages messages;
    // Has to stay last: members are built in declaration order and destroyed in reverse, so the
    // four it is given exist before it and outlive it.
    Calculator calculator{window, store, clock, messages};
};

TEST(Faults, ThrowingMessagesOrStoreEndTheProgramWithOneFailureAndNothingEscapes) {
    struct Case {
        const char* what;
        bool storeThrowsOnRead;
        bool storeThrowsOnWrite;
        bool noticeThrows;
        bool failureThrows;
        bool damagedRate;  // so start-up has a notice to tell
    };
    // In the first two cases the bad rate brings a notice, whose throw ends the program. In the
    // last two the store is empty, so start-up has defaults to write and that write throws. Where
    // failure() throws too, that exception has to be swallowed.
    const Case cases[] = {
        {"notice throws", false, false, true, false, true},
        {"notice and failure throw", false, false, true, true, true},
        {"store read throws", true, false, false, false, false},
        {"store write throws", false, true, false, false, false},
        {"store write and failure throw", false, true, false, true, false},
    };
    for (const auto& c : cases) {
        Faulty p;
        p.clock.set(10, 0);
        // Planted in the inner map directly, past write(), so the log of writes stays empty.
        if (c.damagedRate) p.store.inner.values[{"Tarmuno", "Genel", "SaatÜcreti"}] = "bozuk";
        p.store.throwOnRead = c.storeThrowsOnRead;
        p.store.throwOnWrite = c.storeThrowsOnWrite;
        p.messages.throwOnNotice = c.noticeThrows;
        p.messages.throwOnFailure = c.failureThrows;

        EXPECT_NO_THROW(p.window.load()) << c.what;
        EXPECT_TRUE(p.calculator.ended()) << c.what;
        // A failure() that throws counts too, as it records first. One entry means its throw
        // wasn't answered with a second report.
        EXPECT_EQ(p.messages.failures.size(), 1U) << c.what;

        // Every later event is ignored, and none throws either.
        const auto writes = p.store.inner.writes.size();
        EXPECT_NO_THROW({
            p.window.clickUp();
            p.window.typeKeys(TextField::Cikis, "1");
            p.window.clickTracking();
            p.window.tick();
            p.window.clickImage1();
            p.calculator.UcretHesapla();
        }) << c.what;
        EXPECT_EQ(p.messages.failures.size(), 1U) << c.what;
        EXPECT_EQ(p.store.inner.writes.size(), writes) << c.what;
        // An info box needs neither store nor fee, so this shows the click was ignored, not merely
        // unable to store.
        EXPECT_FALSE(p.window.isVisible(InfoBox::Bilgi1)) << c.what;
    }
}

TEST(Faults, WriteThrowingInANestedEventIsReportedOnceFromThere) {
    Faulty p;
    p.clock.set(10, 0);
    p.window.load();
    ASSERT_FALSE(p.calculator.ended());
    p.store.throwOnWrite = true;
    p.window.clickUp();  // the rate change stores, inside the click
    EXPECT_TRUE(p.calculator.ended());
    // Thrown in the rate's change handler, below the click's: the inner level reports and the
    // click must not repeat it. An int carries no message, hence the text for an unknown error.
    ASSERT_EQ(p.messages.failures.size(), 1U);
    EXPECT_THAT(p.messages.failures[0], HasSubstr("Bilinmeyen hata"));
    EXPECT_EQ(p.window.text(TextField::SaatUcreti), "550000");  // set before the store
}

}  // namespace
}  // namespace tarmuno
