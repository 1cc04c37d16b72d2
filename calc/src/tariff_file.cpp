// The tariff file: read strictly, a line at a time, stopping at the first
// fault; written in one canonical form that reads back to the same tariff.
#include "tarmuno/ledger.hpp"
#include "tarmuno/price_list.hpp"
#include "tarmuno/tariff.hpp"
#include "tarmuno/texts.hpp"
#include "tarmuno/utf8.hpp"

#include <array>
#include <charconv>
#include <set>

namespace tarmuno {
namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr std::string_view kHeader = "tarmuno-tarife";
constexpr std::array<std::string_view, 7> kDayNames{"Pzt", "Sal", "Çar", "Per",
                                                    "Cum", "Cmt", "Paz"};

struct Fault {
    std::string text;
};

// Blank-separated words; a word in double quotes may hold blanks.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        std::size_t end = at;
        if (line[at] == '"') {
            end = line.find('"', at + 1);
            if (end == std::string_view::npos) throw Fault{"kapanmayan tırnak"};
            ++end;
            if (end < line.size() && line[end] != ' ' && line[end] != '\t') {
                throw Fault{"tırnaktan sonra boşluk olmalı"};
            }
        } else {
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        }
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

std::string nameOf(std::string_view word) {
    if (word.size() < 2 || word.front() != '"' || word.back() != '"') {
        throw Fault{"ad tırnak içinde olmalı: " + std::string(word)};
    }
    std::string name(word.substr(1, word.size() - 2));
    if (!IsTariffName(name)) throw Fault{"ad boş, çok uzun ya da denetim karakterli"};
    return name;
}

std::int64_t numberOf(std::string_view word, std::int64_t most) {
    std::int64_t value = 0;
    const bool digits = !word.empty() && word.size() <= 13 &&
                        word.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits || (word.size() > 1 && word[0] == '0') ||
        std::from_chars(word.data(), word.data() + word.size(), value).ec != std::errc{} ||
        value > most) {
        throw Fault{"0 ile " + std::to_string(most) +
                    " arasında bir tam sayı olmalı: " + std::string(word)};
    }
    return value;
}

int clockOf(std::string_view word) {
    if (!HasClockShape(word)) throw Fault{"saat SS:DD olmalı: " + std::string(word)};
    const std::optional<int> minutes = ParseClock(word);
    if (!minutes) throw Fault{"saat 00:00 ile 23:59 arasında olmalı: " + std::string(word)};
    return *minutes;
}

Date dateOf(std::string_view word) {
    const auto date = ParseDate(word);
    if (!date) throw Fault{"tarih YYYY-AA-GG olmalı: " + std::string(word)};
    return *date;
}

int dayOf(std::string_view word) {
    for (std::size_t i = 0; i < kDayNames.size(); ++i) {
        if (word == kDayNames[i]) return static_cast<int>(i);
    }
    throw Fault{"gün Pzt Sal Çar Per Cum Cmt Paz'dan biri olmalı: " + std::string(word)};
}

// "Pzt-Cum", "Cmt,Paz", "Cum-Pzt" (past Sunday).
Weekdays daysOf(std::string_view word) {
    Weekdays days = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = std::min(word.find(',', at), word.size());
        const std::string_view item = word.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        const int first = dayOf(item.substr(0, dash));
        const int last = dash == std::string_view::npos ? first : dayOf(item.substr(dash + 1));
        for (int d = first;; d = (d + 1) % 7) {
            const auto bit = static_cast<Weekdays>(1U << static_cast<unsigned>(d));
            if ((days & bit) != 0)
                throw Fault{"gün iki kez: " + std::string(kDayNames[static_cast<std::size_t>(d)])};
            days = static_cast<Weekdays>(days | bit);
            if (d == last) break;
        }
        if (comma == word.size()) return days;
        at = comma + 1;
    }
}

void expectWords(const std::vector<std::string_view>& words, std::size_t count,
                 std::string_view form) {
    if (words.size() != count) throw Fault{"biçim: " + std::string(form)};
}

Tariff readLines(std::string_view text) {
    if (text.size() > kMaxFileBytes) throw Fault{"dosya 1 MiB'tan büyük"};
    Tariff tariff;
    std::set<std::string, std::less<>> seen;
    std::vector<Band>* bands = &tariff.bands;
    bool header = false;
    std::size_t bandCount = 0;
    std::size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        ++number;
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        try {
            if (!IsValidUtf8(line)) throw Fault{"UTF-8 değil"};
            for (const char c : line) {
                if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) {
                    throw Fault{"denetim karakteri"};
                }
            }
            const std::size_t first = line.find_first_not_of(" \t");
            if (first == std::string_view::npos || line[first] == '#') continue;
            const auto words = wordsOf(line);
            const std::string_view key = words[0];
            if (!header) {
                if (key != kHeader) throw Fault{"ilk satır \"tarmuno-tarife 1\" olmalı"};
                expectWords(words, 2, "tarmuno-tarife 1");
                if (words[1] != "1")
                    throw Fault{"bu tarife biçimi okunamıyor: " + std::string(words[1])};
                header = true;
                continue;
            }
            if (key == "bant") {
                expectWords(words, 5, "bant \"ad\" günler SS:DD-SS:DD ücret");
                if (++bandCount > kMaxBands) throw Fault{"bant çok"};
                Band band;
                band.name = nameOf(words[1]);
                if (!words[2].empty() && words[2][0] >= '0' && words[2][0] <= '9') {
                    band.holiday = dateOf(words[2]);
                    band.days = 0;
                } else {
                    band.days = daysOf(words[2]);
                }
                const std::string_view range = words[3];
                if (range.size() != 11 || range[5] != '-')
                    throw Fault{"saatler SS:DD-SS:DD olmalı"};
                band.from = clockOf(range.substr(0, 5));
                band.to = clockOf(range.substr(6));
                band.rate = numberOf(words[4], kMaxRate);
                bands->push_back(std::move(band));
                continue;
            }
            if (key == "sınıf") {
                expectWords(words, 2, "sınıf \"ad\"");
                if (tariff.classes.size() >= kMaxClasses) throw Fault{"sınıf çok"};
                TableClass tableClass{nameOf(words[1]), {}};
                for (const TableClass& c : tariff.classes) {
                    if (c.name == tableClass.name) throw Fault{"sınıf iki kez: " + c.name};
                }
                tariff.classes.push_back(std::move(tableClass));
                bands = &tariff.classes.back().bands;
                continue;
            }
            if (bands != &tariff.bands) throw Fault{"sınıf satırlarından sonra yalnız bant gelir"};
            if (key == "tatil") {
                if (words.size() != 2 && words.size() != 3)
                    throw Fault{"biçim: tatil YYYY-AA-GG [SS:DD]"};
                if (tariff.holidays.size() >= kMaxHolidays) throw Fault{"tatil çok"};
                Holiday holiday{dateOf(words[1]), words.size() == 3 ? clockOf(words[2]) : 0};
                for (const Holiday& h : tariff.holidays) {
                    if (h.date == holiday.date) throw Fault{"tatil iki kez: " + DateText(h.date)};
                }
                tariff.holidays.push_back(holiday);
                continue;
            }
            if (!seen.insert(std::string(key)).second) throw Fault{"iki kez: " + std::string(key)};
            expectWords(words, 2, std::string(key) + " değer");
            const std::string_view value = words[1];
            if (key == "ad") {
                tariff.name = nameOf(value);
            } else if (key == "sürüm") {
                tariff.version = numberOf(value, kMaxRate);
            } else if (key == "saat-ücreti") {
                tariff.houseRate = numberOf(value, kMaxRate);
            } else if (key == "ilk-blok") {
                tariff.firstBlock = static_cast<int>(numberOf(value, 1440));
            } else if (key == "adım") {
                tariff.step = static_cast<int>(numberOf(value, 1440));
            } else if (key == "tolerans") {
                tariff.tolerance = static_cast<int>(numberOf(value, 1440));
            } else if (key == "ücretsiz") {
                tariff.grace = static_cast<int>(numberOf(value, 1440));
            } else if (key == "en-az") {
                tariff.minimum = numberOf(value, kMaxRate);
            } else if (key == "tutar-adımı") {
                tariff.amountStep = numberOf(value, kMaxRate);
            } else if (key == "mola-ücreti") {
                tariff.pauseRate = numberOf(value, kMaxRate);
            } else if (key == "en-uzun-mola") {
                tariff.longestPause = static_cast<int>(numberOf(value, kMaxStayDays * 1440));
            } else {
                throw Fault{"bilinmeyen satır: " + std::string(key)};
            }
        } catch (const Fault& fault) {
            throw Fault{"satır " + std::to_string(number) + ": " + fault.text};
        }
    }
    if (!header) throw Fault{"boş dosya: ilk satır \"tarmuno-tarife 1\" olmalı"};
    for (const std::string_view required : {"ad", "sürüm", "saat-ücreti"}) {
        if (seen.find(required) == seen.end()) throw Fault{"eksik: " + std::string(required)};
    }
    if (const auto problem = TariffProblem(tariff)) throw Fault{*problem};
    return tariff;
}

std::string clockText(int minutes) {
    std::string text = "00:00";
    text[0] = static_cast<char>('0' + minutes / 600);
    text[1] = static_cast<char>('0' + minutes / 60 % 10);
    text[3] = static_cast<char>('0' + minutes % 60 / 10);
    text[4] = static_cast<char>('0' + minutes % 10);
    return text;
}

void writeBands(std::string& out, const std::vector<Band>& bands) {
    for (const Band& band : bands) {
        out += "bant \"" + band.name + "\" " +
               (band.holiday ? DateText(*band.holiday) : DaysText(band.days)) + ' ' +
               clockText(band.from) + '-' + clockText(band.to) + ' ' + std::to_string(band.rate) +
               '\n';
    }
}

}  // namespace

std::string DaysText(Weekdays days) {
    std::string text;
    for (int d = 0; d < 7;) {
        if (!HasDay(days, d)) {
            ++d;
            continue;
        }
        int last = d;
        while (last + 1 < 7 && HasDay(days, last + 1)) ++last;
        if (!text.empty()) text += ',';
        text += kDayNames[static_cast<std::size_t>(d)];
        if (last > d) {
            text += '-';
            text += kDayNames[static_cast<std::size_t>(last)];
        }
        d = last + 1;
    }
    return text;
}

TariffReading ReadTariff(std::string_view text) {
    try {
        return {readLines(text), {}};
    } catch (const Fault& fault) {
        return {std::nullopt, fault.text};
    }
}

std::string TariffText(const Tariff& t) {
    std::string out = std::string(kHeader) + ' ' + std::to_string(kTariffFormat) + '\n';
    const auto line = [&out](std::string_view key, const std::string& value) {
        out += key;
        out += ' ';
        out += value;
        out += '\n';
    };
    line("ad", '"' + t.name + '"');
    line("sürüm", std::to_string(t.version));
    line("saat-ücreti", std::to_string(t.houseRate));
    line("ilk-blok", std::to_string(t.firstBlock));
    line("adım", std::to_string(t.step));
    line("tolerans", std::to_string(t.tolerance));
    line("ücretsiz", std::to_string(t.grace));
    line("en-az", std::to_string(t.minimum));
    line("tutar-adımı", std::to_string(t.amountStep));
    line("mola-ücreti", std::to_string(t.pauseRate));
    line("en-uzun-mola", std::to_string(t.longestPause));
    for (const Holiday& h : t.holidays) {
        line("tatil", DateText(h.date) + (h.from != 0 ? ' ' + clockText(h.from) : std::string()));
    }
    writeBands(out, t.bands);
    for (const TableClass& c : t.classes) {
        line("sınıf", '"' + c.name + '"');
        writeBands(out, c.bands);
    }
    return out;
}

}  // namespace tarmuno
