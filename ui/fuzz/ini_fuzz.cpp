// The settings file's reader and rewriter on any bytes: no crash and no
// hang; a rewrite gives the key its value, leaves what every other key reads
// as it was, and changes no byte outside the value it replaces.
#include "ini_format.hpp"

#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

using namespace tarmuno::ui;

namespace {

const QString kSection = QStringLiteral("Genel");
const QString kKey = QStringLiteral("SaatÜcreti");
// The same key elsewhere, and keys beside it.
const QList<std::pair<QString, QString>> kOthers = {{kSection, QStringLiteral("Takip")},
                                                    {kSection, QStringLiteral("İ")},
                                                    {QString(), kKey},
                                                    {QStringLiteral("Diğer"), kKey}};

// How many bytes a and b share at their start, and then at their end.
std::pair<qsizetype, qsizetype> sharedEnds(QByteArrayView a, QByteArrayView b) {
    const qsizetype most = std::min(a.size(), b.size());
    qsizetype front = 0;
    while (front < most && a[front] == b[front]) ++front;
    qsizetype back = 0;
    while (back < most - front && a[a.size() - 1 - back] == b[b.size() - 1 - back]) ++back;
    return {front, back};
}

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView file(data, static_cast<qsizetype>(size));
    const std::optional<QString> before = ini::value(file, kSection, kKey);
    const std::optional<QByteArray> written =
        ini::withValue(file, kSection, kKey, QStringLiteral("550000"));
    if (!written) return 0;
    check(ini::holdsOnly(*written, kSection, kKey, QStringLiteral("550000")));
    for (const auto& [section, key] : kOthers)
        check(ini::value(*written, section, key) == ini::value(file, section, key));
    if (!before) {
        // Added whole in one place: every byte of the file stays.
        const auto [front, back] = sharedEnds(file, *written);
        check(front + back == file.size());
    }

    // Once the key has one line, another value changes that value's bytes
    // and no others.
    const QString text = QStringLiteral(" 6;\"");
    const std::optional<QByteArray> rewritten = ini::withValue(*written, kSection, kKey, text);
    check(rewritten.has_value());
    const QByteArray oldValue = ini::escapedValue(QStringLiteral("550000"));
    const QByteArray newValue = ini::escapedValue(text);
    const auto [front, back] = sharedEnds(*written, *rewritten);
    check(written->sliced(front, written->size() - front - back) == oldValue);
    check(rewritten->sliced(front, rewritten->size() - front - back) == newValue);
    return 0;
}
