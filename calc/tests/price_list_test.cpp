#include "tarmuno/price_list.hpp"

#include "tarmuno/ledger.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarmuno {
namespace {

using ::testing::ElementsAre;

constexpr int h(int hours, int minutes = 0) { return hours * 60 + minutes; }

Tariff evening() {
    const TariffReading reading = ReadTariff(R"(tarmuno-tarife 1
ad "Standart"
sürüm 7
saat-ücreti 500000
ilk-blok 60
adım 15
tolerans 3
ücretsiz 5
en-az 100000
en-uzun-mola 30
tatil 2026-10-28 13:00
tatil 2026-10-29
bant "Gündüz" Pzt-Cum 10:00-18:00 400000
bant "Akşam" Pzt-Paz 18:00-02:00 600000
bant "Cuma gecesi" Cum 22:00-03:00 700000
bant "Bayram" 2026-10-29 00:00-00:00 650000
sınıf "Snooker"
bant "Snooker" Pzt-Paz 00:00-00:00 900000
)");
    EXPECT_TRUE(reading.tariff) << reading.error;
    return reading.tariff.value_or(Tariff{});
}

TEST(WeekdaySpans, CarriedBandsGapsAndTheBandsTheFirstOneHides) {
    const Tariff t = evening();
    // Friday's early hours are Thursday evening's: the Friday-night band
    // starts on Friday only.
    EXPECT_THAT(
        WeekdaySpans(t.bands, 4),
        ElementsAre(DaySpan{0, h(2), 1, true, {}}, DaySpan{h(2), h(10), -1, false, {}},
                    DaySpan{h(10), h(18), 0, false, {}}, DaySpan{h(18), h(22), 1, false, {}},
                    DaySpan{h(22), h(24), 1, false, {2}}));
    // Saturday morning: both Friday bands carry on, the first wins until
    // 02:00, the Friday-night one alone after it.
    EXPECT_THAT(
        WeekdaySpans(t.bands, 5),
        ElementsAre(DaySpan{0, h(2), 1, true, {2}}, DaySpan{h(2), h(3), 2, true, {}},
                    DaySpan{h(3), h(18), -1, false, {}}, DaySpan{h(18), h(24), 1, false, {}}));
}

TEST(WeekdaySpans, MidnightAsAnEndAndTheWholeDay) {
    struct Case {
        int from, to;
        std::vector<DaySpan> monday;
    };
    const std::vector<Case> cases{
        {h(20), 0, {{0, h(20), -1, false, {}}, {h(20), h(24), 0, false, {}}}},
        {h(20),
         h(23, 59),
         {{0, h(20), -1, false, {}},
          {h(20), h(23, 59), 0, false, {}},
          {h(23, 59), h(24), -1, false, {}}}},
        {0, 0, {{0, h(24), 0, false, {}}}},
        // A whole day from 10:00: Monday 00:00-10:00 is Sunday's, which has none.
        {h(10), h(10), {{0, h(10), -1, false, {}}, {h(10), h(24), 0, false, {}}}},
    };
    for (const Case& c : cases) {
        const std::vector<Band> bands{{"B", 0x1, std::nullopt, c.from, c.to, 1}};
        EXPECT_EQ(WeekdaySpans(bands, 0), c.monday) << c.from << "-" << c.to;
    }
    // A holiday's own band is not a weekday's.
    EXPECT_THAT(WeekdaySpans({{"Bayram", 0, Date{2026, 10, 29}, 0, 0, 1}}, 3),
                ElementsAre(DaySpan{0, h(24), -1, false, {}}));
}

// What the spans say is what price() charges: a minute in each span is
// priced under the span's band.
TEST(WeekdaySpans, AgreeWithPrice) {
    Tariff t = evening();
    t.firstBlock = t.step = t.tolerance = t.grace = 0;
    t.minimum = 0;
    t.holidays.clear();
    t.bands.pop_back();  // the holiday's
    const Date monday{2026, 11, 2};
    Date date = monday;
    for (int day = 0; day < 7; ++day, date = NextDate(date)) {
        for (const DaySpan& span : WeekdaySpans(t.bands, day)) {
            for (const int minute : {span.from, span.until - 1}) {
                const DateTime start{date, minute / 60, minute % 60, 0};
                const DateTime exit = minute == h(23, 59)
                                          ? DateTime{NextDate(date), 0, 0, 0}
                                          : DateTime{date, (minute + 1) / 60, (minute + 1) % 60, 0};
                const Bill bill = price({start, exit, {}, {}}, t);
                ASSERT_EQ(bill.parts.size(), 1U);
                EXPECT_EQ(bill.parts[0].name,
                          span.band < 0 ? "Saat ücreti"
                                        : t.bands[static_cast<std::size_t>(span.band)].name)
                    << WeekdayName(day) << ' ' << minute;
            }
        }
    }
}

TEST(PriceList, EverythingACustomerIsCharged) {
    const std::vector<std::string> lines = PriceListLines(evening());
    EXPECT_THAT(
        lines,
        ElementsAre(
            "Fiyat listesi", "Tarife \"Standart\" · sürüm 7", "", "Saat ücreti: 500.000 TL / saat",
            "İlk 60 dk tam ücretlendirilir, sonra her başlayan 15 dk (bir adımın ilk 3 "
            "dk'sı sayılmaz)",
            "5 dk'dan kısa kalış ücretsiz", "En az ücret: 100.000 TL",
            "Ücret 50.000 TL'nin katına yuvarlanır, yarısı yukarı", "Mola ücretsiz, en uzun 30 dk",
            "", "Diğer masalar",
            // Friday's hidden band is not the customer's: it reads
            // as Monday, under one heading.
            "Pazartesi–Cuma", "  00:00–02:00 Akşam 600.000 TL / saat",
            "  02:00–10:00 Saat ücreti 500.000 TL / saat", "  10:00–18:00 Gündüz 400.000 TL / saat",
            "  18:00–24:00 Akşam 600.000 TL / saat", "Cumartesi",
            "  00:00–02:00 Akşam 600.000 TL / saat", "  02:00–03:00 Cuma gecesi 700.000 TL / saat",
            "  03:00–18:00 Saat ücreti 500.000 TL / saat", "  18:00–24:00 Akşam 600.000 TL / saat",
            "Pazar", "  00:00–02:00 Akşam 600.000 TL / saat",
            "  02:00–18:00 Saat ücreti 500.000 TL / saat", "  18:00–24:00 Akşam 600.000 TL / saat",
            "  29.10.2026 00:00–24:00 Bayram 650.000 TL / saat", "", "Sınıf \"Snooker\"",
            "Pazartesi–Pazar", "  00:00–24:00 Snooker 900.000 TL / saat", "",
            "Tatiller: kendi ücreti olmayan tatil Pazar ücretleriyle",
            "  28.10.2026 13:00 ve sonrası", "  29.10.2026 bütün gün"));
}

TEST(PriceList, HowTimeIsCharged) {
    struct Case {
        int firstBlock, step, tolerance;
        std::string line;
    };
    const std::vector<Case> cases{
        {60, 0, 0, "İlk 60 dk tam ücretlendirilir, sonra dakika başına"},
        {0, 15, 0, "Her başlayan 15 dk ücretlendirilir"},
        {0, 0, 0, "Dakika başına ücretlendirilir"},
    };
    for (const Case& c : cases) {
        Tariff t;
        t.firstBlock = c.firstBlock;
        t.step = c.step;
        t.tolerance = c.tolerance;
        t.pauseRate = 120000;
        const std::vector<std::string> lines = PriceListLines(t);
        EXPECT_EQ(lines.at(4), c.line);
        // Nothing free, no minimum, an unsaved tariff, no class, no holiday.
        EXPECT_THAT(lines, ElementsAre("Fiyat listesi", "Tarife \"Saat ücreti\" · kaydedilmemiş",
                                       "", "Saat ücreti: 0 TL / saat", c.line,
                                       "Ücret 50.000 TL'nin katına yuvarlanır, yarısı yukarı",
                                       "Mola: 120.000 TL / saat", "", "Pazartesi–Pazar",
                                       "  00:00–24:00 Saat ücreti 0 TL / saat"));
    }
}

}  // namespace
}  // namespace tarmuno
