#include "tarmuno/tariff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarmuno {
namespace {

constexpr std::string_view kSample = R"(tarmuno-tarife 1
# Bilardo salonu, 2026 sonbahar
ad "Standart"
sürüm 7
saat-ücreti 500000
ilk-blok 60
adım 15
tolerans 3
ücretsiz 5
en-az 100000
tutar-adımı 50000
mola-ücreti 0
en-uzun-mola 30
tatil 2026-10-28 13:00
tatil 2026-10-29
bant "Gündüz" Pzt-Cum 10:00-18:00 400000
bant "Akşam" Pzt-Paz 18:00-02:00 600000
bant "Cuma gecesi" Cum 22:00-03:00 700000
bant "Bayram" 2026-10-29 00:00-00:00 650000
sınıf "Snooker"
bant "Snooker" Pzt,Çar,Cmt-Paz 00:00-00:00 900000
)";

TEST(TariffFile, ReadsEverySettingAndWritesItBackTheSame) {
    const TariffReading reading = ReadTariff(kSample);
    ASSERT_TRUE(reading.tariff) << reading.error;
    const Tariff& t = *reading.tariff;
    EXPECT_EQ(t.name, "Standart");
    EXPECT_EQ(t.version, 7);
    EXPECT_EQ(t.houseRate, 500000);
    EXPECT_EQ(t.firstBlock, 60);
    EXPECT_EQ(t.step, 15);
    EXPECT_EQ(t.tolerance, 3);
    EXPECT_EQ(t.grace, 5);
    EXPECT_EQ(t.minimum, 100000);
    EXPECT_EQ(t.longestPause, 30);
    ASSERT_EQ(t.holidays.size(), 2U);
    EXPECT_EQ(t.holidays[0], (Holiday{{2026, 10, 28}, 13 * 60}));
    ASSERT_EQ(t.bands.size(), 4U);
    EXPECT_EQ(t.bands[0], (Band{"Gündüz", 0x1F, std::nullopt, 600, 1080, 400000}));
    EXPECT_EQ(t.bands[2].days, 1U << 4);
    EXPECT_EQ(t.bands[3].holiday, (Date{2026, 10, 29}));
    ASSERT_EQ(t.classes.size(), 1U);
    EXPECT_EQ(t.classes[0].bands[0].days, 0x65);  // Monday, Wednesday, Saturday, Sunday

    const std::string written = TariffText(t);
    const TariffReading again = ReadTariff(written);
    ASSERT_TRUE(again.tariff) << again.error;
    EXPECT_EQ(*again.tariff, t);
    EXPECT_EQ(TariffText(*again.tariff), written);
    EXPECT_NE(written.find("bant \"Snooker\" Pzt,Çar,Cmt-Paz 00:00-00:00 900000\n"),
              std::string::npos);
}

TEST(TariffFile, ATariffMadeInCodeWritesAndReadsBack) {
    Tariff t = HouseTariff(450000);
    t.name = "Köşe \\ salonu";
    t.version = 12;
    t.holidays = {{{2027, 3, 20}, 0}, {{2027, 3, 19}, 13 * 60}};
    t.bands = {{"Bayram", 0, Date{2027, 3, 20}, 0, 0, 700000},
               {"Gece", 0x50, std::nullopt, 22 * 60, 3 * 60, 650000}};  // Friday and Sunday
    t.classes = {{"PlayStation", {}}, {"Snooker", {{"Hafta içi", 0x1F, std::nullopt, 0, 0, 1}}}};
    t.pauseRate = 1;
    t.longestPause = 527040;
    const TariffReading reading = ReadTariff(TariffText(t));
    ASSERT_TRUE(reading.tariff) << reading.error;
    EXPECT_EQ(*reading.tariff, t);
}

TEST(TariffFile, WindowsLineEndsAndBlanksAreRead) {
    std::string text =
        "tarmuno-tarife 1\r\n\r\n  ad \t\"Gece salonu\"\r\nsürüm 1\r\nsaat-ücreti 0\r\n";
    const TariffReading reading = ReadTariff(text);
    ASSERT_TRUE(reading.tariff) << reading.error;
    EXPECT_EQ(reading.tariff->name, "Gece salonu");
    // What is not set is the calculator's rule.
    Tariff expected = HouseTariff(0);
    expected.name = "Gece salonu";
    expected.version = 1;
    EXPECT_EQ(*reading.tariff, expected);
}

TEST(TariffFile, TheFirstFaultIsReportedWithItsLine) {
    const std::string head = "tarmuno-tarife 1\nad \"A\"\nsürüm 1\nsaat-ücreti 500000\n";
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "boş dosya: ilk satır \"tarmuno-tarife 1\" olmalı"},
        {"ad \"A\"\n", "satır 1: ilk satır \"tarmuno-tarife 1\" olmalı"},
        {"tarmuno-tarife 2\n", "satır 1: bu tarife biçimi okunamıyor: 2"},
        {"tarmuno-tarife 1\nsürüm 1\nsaat-ücreti 1\n", "eksik: ad"},
        {head + "adım 15\nadım 10\n", "satır 6: iki kez: adım"},
        {head + "tolerans 15\nadım 15\n", "Tolerans adımdan kısa olmalı"},
        {head + "renk mavi\n", "satır 5: bilinmeyen satır: renk"},
        {head + "ilk-blok -5\n", "satır 5: 0 ile 1440 arasında bir tam sayı olmalı: -5"},
        {head + "ilk-blok 060\n", "satır 5: 0 ile 1440 arasında bir tam sayı olmalı: 060"},
        {head + "en-az 99999999999999999999\n",
         "satır 5: 0 ile 1000000000000 arasında bir tam sayı olmalı: 99999999999999999999"},
        {head + "en-az 120000\n", "En az ücret tutar adımının katı olmalı"},
        {head + "ad \"B\"\n", "satır 5: iki kez: ad"},
        {head + "bant \"X Pzt 10:00-12:00 1\n", "satır 5: kapanmayan tırnak"},
        {head + "bant X Pzt 10:00-12:00 1\n", "satır 5: ad tırnak içinde olmalı: X"},
        {head + "bant \"\" Pzt 10:00-12:00 1\n",
         "satır 5: ad boş, çok uzun ya da denetim karakterli"},
        {head + "bant \"X\" Pzr 10:00-12:00 1\n",
         "satır 5: gün Pzt Sal Çar Per Cum Cmt Paz'dan biri olmalı: Pzr"},
        {head + "bant \"X\" Pzt,Pzt 10:00-12:00 1\n", "satır 5: gün iki kez: Pzt"},
        {head + "bant \"X\" Pzt 24:00-12:00 1\n",
         "satır 5: saat 00:00 ile 23:59 arasında olmalı: 24:00"},
        {head + "bant \"X\" Pzt 1a:00-12:00 1\n", "satır 5: saat SS:DD olmalı: 1a:00"},
        {head + "bant \"X\" Pzt 10:00–12:00 1\n", "satır 5: saatler SS:DD-SS:DD olmalı"},
        {head + "bant \"X\" Pzt 10:00-12:00\n",
         "satır 5: biçim: bant \"ad\" günler SS:DD-SS:DD ücret"},
        {head + "bant \"X\" 2026-10-29 10:00-12:00 1\n", "\"X\" bandının tatili listede yok"},
        {head + "tatil 2026-02-30\n", "satır 5: tarih YYYY-AA-GG olmalı: 2026-02-30"},
        {head + "tatil 2026-10-29\ntatil 2026-10-29 13:00\n", "satır 6: tatil iki kez: 2026-10-29"},
        {head + "sınıf \"S\"\nadım 15\n", "satır 6: sınıf satırlarından sonra yalnız bant gelir"},
        {head + "sınıf \"S\"\nsınıf \"S\"\n", "satır 6: sınıf iki kez: S"},
        {head + "ad2\xC3\n", "satır 5: UTF-8 değil"},
        {head + std::string("ad \"A\0B\"\n", 9), "satır 5: denetim karakteri"},
    };
    for (const auto& c : cases) {
        const TariffReading reading = ReadTariff(c.text);
        EXPECT_FALSE(reading.tariff) << c.text;
        EXPECT_EQ(reading.error, c.error) << c.text;
    }
    EXPECT_EQ(ReadTariff(std::string(2 << 20, '#')).error, "dosya 1 MiB'tan büyük");
}

}  // namespace
}  // namespace tarmuno
