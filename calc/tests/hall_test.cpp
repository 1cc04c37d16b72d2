#include "tarmuno/hall.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/uuid7.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>

using namespace tarmuno;

namespace {
// Random bits from a fixed start, so a failure repeats.
std::function<std::uint64_t()> Bits(std::uint64_t start) {
    return [engine = std::mt19937_64(start)]() mutable { return engine(); };
}
}  // namespace

TEST(Uuid7, CarriesTheMillisecondsVersionAndVariant) {
    Uuid7Generator ids(Bits(1));
    for (const std::int64_t millis :
         {std::int64_t{0}, std::int64_t{1767225600123}, (std::int64_t{1} << 48) - 1}) {
        const Uuid id = ids.next(millis);
        EXPECT_EQ(Uuid7Millis(id), millis);
        EXPECT_EQ(id[6] >> 4, 7);
        EXPECT_EQ(id[8] >> 6, 2);
    }
    // 2026-01-01T00:00:00.123Z as the first 12 hex digits.
    Uuid7Generator fresh(Bits(2));
    EXPECT_EQ(fresh.nextText(1767225600123).substr(0, 14), "019b76da-a87b-");
}

TEST(Uuid7, RisesWithinAMillisecondAndWhenTheClockStepsBack) {
    Uuid7Generator ids(Bits(3));
    std::string last = ids.nextText(1'000'000);
    std::set<std::string> seen{last};
    // 5000 in one millisecond, then the clock 2 minutes back, then on again.
    for (int i = 0; i < 5000; ++i) {
        const std::string id = ids.nextText(i < 4000 ? 1'000'000 : 1'000'000 - 120'000);
        EXPECT_LT(last, id) << i;  // text order is the id's order
        EXPECT_TRUE(seen.insert(id).second);
        last = id;
    }
    const Uuid back = ids.next(880'000);
    EXPECT_EQ(Uuid7Millis(back), 1'000'000) << "a step back keeps the last millisecond";
    EXPECT_LT(last, UuidText(back));
    EXPECT_EQ(Uuid7Millis(ids.next(1'000'001)), 1'000'001);
}

TEST(Uuid7, RandomBitsAllSetNeitherSpoilTheVersionNorUseUpTheMillisecond) {
    Uuid7Generator ids([] { return ~std::uint64_t{0}; });
    Uuid previous = ids.next(5000);
    int moved = 0;
    for (int i = 0; i < 4; ++i) {
        const Uuid id = ids.next(5000);
        EXPECT_LT(UuidText(previous), UuidText(id));
        EXPECT_EQ(id[6] >> 4, 7);
        EXPECT_EQ(id[8] >> 6, 2);
        moved += *Uuid7Millis(id) == 5001;
        previous = id;
    }
    EXPECT_EQ(moved, 0) << "2^61 steps are left within a millisecond";
}

TEST(Uuid7, TextsParseBackAndOthersDoNot) {
    Uuid7Generator ids(Bits(4));
    const Uuid id = ids.next(1767225600123);
    EXPECT_EQ(ParseUuid(UuidText(id)), id);
    std::string upper = UuidText(id);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(ParseUuid(upper), id);
    for (const char* bad :
         {"", "019b76da-157b-7000-8000-00000000000", "019b76da-157b-7000-8000-0000000000000",
          "019b76da157b-7000-8000-000000000000-", "019b76da-157b-7000-8000-00000000000g",
          "019b76da-157b-7000-8000_000000000000", "019b76d-a157b-7000-8000-000000000000"})
        EXPECT_FALSE(ParseUuid(bad)) << bad;
    // A version 4 UUID is a UUID but no v7 one.
    EXPECT_FALSE(Uuid7Millis(*ParseUuid("7d444840-9dc0-41d8-8f3a-2b5a3c8b1e20")));
}

TEST(Hall, ReceiptNumbersAreTheCountersOwn) {
    EXPECT_EQ(ReceiptNumber("K2", 123), "K2-000123");
    EXPECT_EQ(ReceiptNumber("K2", 1), "K2-000001");
    EXPECT_EQ(ReceiptNumber("Bar", 1234567), "Bar-1234567");
    for (const char* name : {"K2", "bar_1", "on-masa", "ABCDEFGHIJKLMNOP"})
        EXPECT_TRUE(IsCounterName(name)) << name;
    for (const char* name : {"", "K 2", "K2;", "ABCDEFGHIJKLMNOPQ", "Kasa\xc4\xb1", "K2'"})
        EXPECT_FALSE(IsCounterName(name)) << name;
}

TEST(Hall, ChangesFromOutsideAreChecked) {
    HallChange good;
    good.id = "019b76da-157b-7000-8000-000000000001";
    good.stayId = "019b76da-157b-7000-8000-000000000000";
    good.counter = "K2";
    good.kind = std::string(kChangeBilled);
    good.amount = 900000;
    good.receipt = "K2-000123";
    EXPECT_EQ(ChangeProblem(good), "");
    struct Case {
        const char* what;
        void (*spoil)(HallChange&);
    };
    const Case cases[] = {
        {"id", [](HallChange& c) { c.id = "1"; }},
        {"stay", [](HallChange& c) { c.stayId.clear(); }},
        {"counter", [](HallChange& c) { c.counter = "K 2"; }},
        {"kind", [](HallChange& c) { c.kind = "odendi"; }},
        {"table", [](HallChange& c) { c.table = 0; }},
        {"amount", [](HallChange& c) { c.amount = -50000; }},
        {"body", [](HallChange& c) { c.body = "\xff"; }},
        {"another counter's receipt", [](HallChange& c) { c.receipt = "K3-000123"; }},
        {"a prefix only", [](HallChange& c) { c.receipt = "K2-"; }},
        {"letters", [](HallChange& c) { c.receipt = "K2-00012a"; }},
    };
    for (const Case& c : cases) {
        HallChange bad = good;
        c.spoil(bad);
        EXPECT_NE(ChangeProblem(bad), "") << c.what;
    }
}

TEST(HallStateText, SaysTheServersStateAndWhatWaitsSinceWhen) {
    EXPECT_EQ(HallStateText(true, 0, 0, 0), "sunucu: bağlı");
    EXPECT_EQ(HallStateText(false, 0, 0, 0), "sunucu yok");
    EXPECT_EQ(HallStateText(false, 12, 14, 2), "sunucu yok — 12 kayıt bekliyor, 14:02'den beri");
    EXPECT_EQ(HallStateText(false, 1, 9, 0, "PostgreSQL sürücüsü yok"),
              "sunucu yok — PostgreSQL sürücüsü yok; 1 kayıt bekliyor, 09:00'dan beri");
}

TEST(HallStateText, TheSuffixFollowsTheLastWordSaid) {
    struct Case {
        int hour, minute;
        const char* text;
    };
    for (const Case c : {Case{14, 2, "14:02'den"}, Case{14, 3, "14:03'ten"},
                         Case{14, 6, "14:06'dan"}, Case{14, 9, "14:09'dan"},
                         Case{14, 10, "14:10'dan"}, Case{14, 20, "14:20'den"},
                         Case{14, 40, "14:40'tan"}, Case{14, 50, "14:50'den"},
                         Case{14, 0, "14:00'ten"}, Case{20, 0, "20:00'den"},
                         Case{10, 0, "10:00'dan"}, Case{0, 0, "00:00'dan"},
                         Case{23, 45, "23:45'ten"}}) {
        EXPECT_EQ(TimeFrom(c.hour, c.minute), c.text);
    }
}

TEST(Hall, StaysAreWhatTheirChangesLeave) {
    const auto change = [](const char* stay, std::string_view kind, std::int64_t table,
                           std::int64_t at, std::int64_t amount = 0, const char* receipt = "") {
        HallChange c;
        c.stayId = stay;
        c.counter = "K1";
        c.kind = std::string(kind);
        c.table = table;
        c.madeAt = at;
        c.amount = amount;
        c.receipt = receipt;
        return c;
    };
    const std::vector<HallStay> stays = HallStays({
        change("a", kChangeOpened, 3, 100, 50000),
        change("b", kChangeOpened, 4, 110),
        change("a", kChangeMoved, 5, 120, 100000),
        change("c", kChangeOpened, 6, 125),
        change("b", kChangeBilled, 4, 130, 200000, "K1-000001"),
        change("c", kChangeRemoved, 6, 135),
        change("z", kChangeShiftClosed, 1, 140, 200000),
        change("b", kChangeVoided, 4, 150, 200000),
        change("a", kChangeBilled, 5, 160, 300000, "K1-000002"),
        change("a", kChangeOpened, 5, 170, 300000),  // resumed after its bill
    });
    ASSERT_EQ(stays.size(), 2u);
    EXPECT_EQ(stays[0].stayId, "a");
    EXPECT_EQ(stays[0].table, 5);
    EXPECT_EQ(stays[0].opened, 100);
    EXPECT_EQ(stays[0].closed, 0);
    EXPECT_EQ(stays[0].state, kStateAcik);
    EXPECT_EQ(stays[1].state, kStateIptal);
    EXPECT_EQ(stays[1].closed, 130);
    EXPECT_EQ(stays[1].amount, 200000);
    EXPECT_EQ(stays[1].receipt, "K1-000001");
}
