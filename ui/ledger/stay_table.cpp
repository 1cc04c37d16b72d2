#include "stay_table.hpp"

namespace tarmuno::ui {
namespace {

// Grouped and marked, in the window as on paper: 1.300.000 TL.
QString amount(std::int64_t value) { return fromUtf8(AmountText(value)); }

QString duration(std::int64_t minutes) { return fromUtf8(DurationText(minutes)); }

QString clockText(const DateTime& time) {
    return fromUtf8(ClockText(time.hour, time.minute, time.second));
}

QString stateText(const Stay& stay) {
    switch (stay.state()) {
        case StayState::Kapandi:
            return QStringLiteral("kapandı");
        case StayState::Iptal:
            return QStringLiteral("iptal");
        case StayState::Acik:
            break;
    }
    return QStringLiteral("sürüyor");
}

}  // namespace

QString ReceiptNumber(const Stay& s) {
    const std::int64_t number = s.receipt != 0 ? s.receipt : s.id;
    return s.closed && number != 0 ? QString::number(number) : QString();
}

QString AmountCell(std::int64_t value) { return amount(value); }

const std::array<StayColumn, 10> kStayColumns{{
    {"Kapanış", false, [](const Stay& s) { return s.closed ? clockText(*s.closed) : QString(); }},
    {"Başlangıç", false, [](const Stay& s) { return fromUtf8(s.start); }},
    {"Çıkış", false, [](const Stay& s) { return fromUtf8(s.exit); }},
    {"Süre", true, [](const Stay& s) { return duration(s.minutes); }},
    {"Saat ücreti", true, [](const Stay& s) { return amount(s.rate); }},
    {"Ücret", true,
     [](const Stay& s) {
         // A stay resumed after it was paid: its whole fee, and what its
         // last bill asked.
         return s.paidBefore == 0
                    ? amount(s.fee)
                    : amount(s.fee) + QStringLiteral("; ") + fromUtf8(DueText(s.fee, s.paidBefore));
     }},
    {"Durum", false, stateText},
    {"Masa", true, [](const Stay& s) { return QString::number(s.window); }},
    {"Fiş no", true, ReceiptNumber},
    {"İptal nedeni", false, [](const Stay&) { return QString(); }},
}};

}  // namespace tarmuno::ui
