#include "tarmuno/price_list.hpp"

#include "tarmuno/texts.hpp"

#include <algorithm>
#include <array>

namespace tarmuno {
namespace {

constexpr int kDay = 1440;

// Minutes after the band's starting midnight: past 1440 when it runs into
// the next day, as price() reads it.
int endOf(const Band& band) {
    const int to = band.to == 0 ? kDay : band.to;
    return to <= band.from ? to + kDay : to;
}

std::string clockText(int minutes) { return ClockText(minutes / 60, minutes % 60); }

std::string perHour(std::int64_t rate) { return AmountText(rate) + " / saat"; }

std::string spanLine(const DaySpan& span, const std::vector<Band>& bands, std::int64_t houseRate) {
    const bool house = span.band < 0;
    const Band* band = house ? nullptr : &bands[static_cast<std::size_t>(span.band)];
    return "  " + clockText(span.from) + "–" + clockText(span.until) + ' ' +
           (house ? std::string("Saat ücreti") : band->name) + ' ' +
           perHour(house ? houseRate : band->rate);
}

// The bands of a set by weekday, days alike in a row under one heading;
// then the set's holiday bands.
void appendBands(std::vector<std::string>& lines, const std::vector<Band>& bands,
                 std::int64_t houseRate) {
    // A customer pays by band: what it hides and where it began is the
    // tariff's editor's concern.
    std::array<std::vector<DaySpan>, 7> week;
    for (int d = 0; d < 7; ++d) {
        std::vector<DaySpan>& day = week[static_cast<std::size_t>(d)];
        for (DaySpan span : WeekdaySpans(bands, d)) {
            if (!day.empty() && day.back().band == span.band) {
                day.back().until = span.until;
            } else {
                span.carried = false;
                span.beaten.clear();
                day.push_back(std::move(span));
            }
        }
    }
    for (int first = 0; first < 7;) {
        int last = first;
        while (last + 1 < 7 &&
               week[static_cast<std::size_t>(last + 1)] == week[static_cast<std::size_t>(first)]) {
            ++last;
        }
        lines.push_back(last == first ? WeekdayName(first)
                                      : WeekdayName(first) + "–" + WeekdayName(last));
        for (const DaySpan& span : week[static_cast<std::size_t>(first)]) {
            lines.push_back(spanLine(span, bands, houseRate));
        }
        first = last + 1;
    }
    for (const Band& band : bands) {
        if (!band.holiday) continue;
        lines.push_back("  " + DayText(*band.holiday) + ' ' + clockText(band.from) + "–" +
                        clockText(endOf(band) > kDay ? endOf(band) - kDay : endOf(band)) + ' ' +
                        band.name + ' ' + perHour(band.rate));
    }
}

std::string chargingLine(const Tariff& t) {
    const std::string tolerance =
        t.tolerance > 0 ? " (bir adımın ilk " + std::to_string(t.tolerance) + " dk'sı sayılmaz)"
                        : std::string();
    if (t.firstBlock > 0 && t.step > 0) {
        return "İlk " + std::to_string(t.firstBlock) +
               " dk tam ücretlendirilir, sonra her başlayan " + std::to_string(t.step) + " dk" +
               tolerance;
    }
    if (t.firstBlock > 0) {
        return "İlk " + std::to_string(t.firstBlock) +
               " dk tam ücretlendirilir, sonra dakika başına";
    }
    if (t.step > 0)
        return "Her başlayan " + std::to_string(t.step) + " dk ücretlendirilir" + tolerance;
    return "Dakika başına ücretlendirilir";
}

}  // namespace

std::string WeekdayName(int day) {
    static constexpr std::array<std::string_view, 7> kNames{
        "Pazartesi", "Salı", "Çarşamba", "Perşembe", "Cuma", "Cumartesi", "Pazar"};
    return std::string(kNames[static_cast<std::size_t>(((day % 7) + 7) % 7)]);
}

std::vector<DaySpan> WeekdaySpans(const std::vector<Band>& bands, int day) {
    const int yesterday = (day + 6) % 7;
    std::vector<int> cuts{0, kDay};
    for (const Band& band : bands) {
        if (band.holiday) continue;
        const int end = endOf(band);
        cuts.push_back(band.from);
        cuts.push_back(std::min(end, kDay));
        if (end > kDay) cuts.push_back(end - kDay);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    std::vector<DaySpan> spans;
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        const int t = cuts[c];
        DaySpan span{t, cuts[c + 1], -1, false, {}};
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const Band& band = bands[i];
            if (band.holiday) continue;
            const int end = endOf(band);
            const bool today = band.from <= t && t < std::min(end, kDay) && HasDay(band.days, day);
            const bool carried = end > kDay && t < end - kDay && HasDay(band.days, yesterday);
            if (!today && !carried) continue;
            if (span.band < 0) {
                span.band = static_cast<int>(i);
                span.carried = !today;
            } else {
                span.beaten.push_back(static_cast<int>(i));
            }
        }
        if (!spans.empty() && spans.back().band == span.band &&
            spans.back().carried == span.carried && spans.back().beaten == span.beaten) {
            spans.back().until = span.until;
        } else {
            spans.push_back(std::move(span));
        }
    }
    return spans;
}

std::vector<std::string> PriceListLines(const Tariff& t) {
    std::vector<std::string> lines{
        "Fiyat listesi",
        "Tarife \"" + t.name + "\" · " +
            (t.version > 0 ? "sürüm " + std::to_string(t.version) : std::string("kaydedilmemiş")),
        "",
        "Saat ücreti: " + perHour(t.houseRate),
        chargingLine(t),
    };
    if (t.grace > 0) lines.push_back(std::to_string(t.grace) + " dk'dan kısa kalış ücretsiz");
    if (t.minimum > 0) lines.push_back("En az ücret: " + AmountText(t.minimum));
    lines.push_back("Ücret " + AmountText(t.amountStep) + "'nin katına yuvarlanır, yarısı yukarı");
    std::string pause = t.pauseRate > 0 ? "Mola: " + perHour(t.pauseRate) : "Mola ücretsiz";
    if (t.longestPause > 0) pause += ", en uzun " + std::to_string(t.longestPause) + " dk";
    lines.push_back(pause);

    lines.emplace_back();
    if (!t.classes.empty()) lines.emplace_back("Diğer masalar");
    appendBands(lines, t.bands, t.houseRate);
    for (const TableClass& c : t.classes) {
        lines.emplace_back();
        lines.push_back("Sınıf \"" + c.name + "\"");
        appendBands(lines, c.bands, t.houseRate);
    }
    if (!t.holidays.empty()) {
        lines.emplace_back();
        lines.emplace_back("Tatiller: kendi ücreti olmayan tatil Pazar ücretleriyle");
        for (const Holiday& h : t.holidays) {
            lines.push_back("  " + DayText(h.date) +
                            (h.from > 0 ? ' ' + clockText(h.from) + " ve sonrası" : " bütün gün"));
        }
    }
    return lines;
}

}  // namespace tarmuno
