// The same events driven through the in-memory program and through the real
// window, on the same in-memory store and clock: fields, control states,
// fee explanation, stored values, writes and messages must agree after
// every event.
#include "fuzz_input.hpp"
#include "tarmuno/in_memory_program.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "test_support.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tarmuno {
namespace {

enum class Kind { Type, Backspace, Paste, Set, Up, Down, Toggle, Tick, Image };

struct Event {
    Kind kind;
    TextField field = TextField::Baslangic;
    std::string text;  // keys, pasted or set text
    int count = 1;     // repeats; seconds for a tick
};

Event type(TextField f, std::string keys) { return {Kind::Type, f, std::move(keys)}; }
Event backspace(TextField f, int n = 1) { return {Kind::Backspace, f, {}, n}; }
Event paste(TextField f, std::string text) { return {Kind::Paste, f, std::move(text)}; }
Event set(TextField f, std::string text) { return {Kind::Set, f, std::move(text)}; }
Event up(int n = 1) { return {Kind::Up, {}, {}, n}; }
Event down(int n = 1) { return {Kind::Down, {}, {}, n}; }
Event toggle() { return {Kind::Toggle, {}, {}, 1}; }
Event tick(int seconds = 10) { return {Kind::Tick, {}, {}, seconds}; }
Event image() { return {Kind::Image, {}, {}, 1}; }

struct Scenario {
    std::string name;
    std::optional<std::string> storedRate;
    std::optional<std::string> storedTracking;
    int hour = 10;
    int minute = 0;
    std::vector<Event> events;
};

// Everything either side shows or keeps.
struct Snapshot {
    std::vector<std::string> fields;
    int position = 0;
    bool checked = false;
    bool bilgi1 = false;
    bool bilgi2 = false;
    std::string explanation;
    std::map<MemorySettingsStore::Address, std::string> stored;
    std::vector<std::pair<std::string, std::string>> writes;
    std::vector<std::string> notices;
    std::vector<std::string> failures;
    bool ended = false;

    bool operator==(const Snapshot&) const = default;
};

constexpr TextField kFields[] = {TextField::SaatUcreti, TextField::Baslangic, TextField::Cikis,
                                 TextField::Ucret};

std::string printable(const std::string& text) {
    std::ostringstream out;
    const std::size_t shown = std::min<std::size_t>(text.size(), 60);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F) {
            out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
        } else {
            out << text[i];
        }
    }
    if (shown < text.size()) out << "…(" << text.size() << " bytes)";
    return out.str();
}

std::string describe(const Snapshot& s) {
    std::ostringstream out;
    for (const auto& f : s.fields) out << "[" << printable(f) << "] ";
    out << "position " << s.position << (s.checked ? " checked" : " unchecked")
        << (s.bilgi1 ? " info" : "") << (s.bilgi2 ? "+" : "") << " tip ["
        << printable(s.explanation) << "] writes " << s.writes.size() << " notices "
        << s.notices.size() << " failures " << s.failures.size() << (s.ended ? " ended" : "");
    for (const auto& [address, value] : s.stored) {
        out << " " << std::get<2>(address) << "=" << printable(value);
    }
    return out.str();
}

// One key a code point, a malformed sequence one key, as the in-memory
// window splits them. A character of the BMP that the running Qt leaves
// unassigned its line edit refuses to type, where the in-memory one types
// it: to the calculator it is a character like any letter, so both sides
// get a letter for it.
std::vector<std::string> keysOf(const std::string& keys) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t length = 1;
        while (i + length < keys.size() &&
               (static_cast<unsigned char>(keys[i + length]) & 0xC0U) == 0x80U) {
            ++length;
        }
        const QString text = QString::fromUtf8(keys.data() + i, static_cast<qsizetype>(length));
        const bool unassigned = text.size() == 1 && text[0].category() == QChar::Other_NotAssigned;
        out.push_back(unassigned ? "x" : keys.substr(i, length));
        i += length;
    }
    return out;
}

int actions = 0;  // keys, clicks, ticks, pastes and sets applied to each side

class Pair {
public:
    explicit Pair(const Scenario& scenario) {
        memory_.clock.set(scenario.hour, scenario.minute, 5);
        clock_.set(scenario.hour, scenario.minute, 5);
        if (scenario.storedRate) {
            memory_.storeValue(kRateKey, *scenario.storedRate);
            storeValue(kRateKey, *scenario.storedRate);
        }
        if (scenario.storedTracking) {
            memory_.storeValue(kTrackingKey, *scenario.storedTracking);
            storeValue(kTrackingKey, *scenario.storedTracking);
        }
        memory_.window.load();
        form_ = ui::Table::open(store_, clock_, messages_);
        for (const TextField f : kFields)
            edits_.push_back(form_->findChild<QLineEdit*>(objectName(f)));
        bar_ = form_->findChild<QScrollBar*>(QStringLiteral("S_SaatÜcreti"));
        box_ = form_->findChild<QCheckBox*>(QStringLiteral("C_Takip"));
        timer_ = form_->findChild<QTimer*>(QStringLiteral("Timer1"));
        image_ = form_->findChild<QAbstractButton*>(QStringLiteral("Image1"));
        timer_->stop();  // ticks come from the events only
    }

    bool wired() const {
        for (auto* e : edits_) {
            if (e == nullptr) return false;
        }
        return bar_ && box_ && timer_ && image_;
    }

    void apply(const Event& e) {
        for (int i = 0; i < (e.kind == Kind::Tick ? 1 : e.count); ++i) {
            applyOnce(e);
        }
    }

    Snapshot memory() const {
        Snapshot s;
        for (const TextField f : kFields) s.fields.push_back(memory_.window.text(f));
        s.position = memory_.window.ratePosition();
        s.checked = memory_.window.trackingChecked();
        s.bilgi1 = memory_.window.isVisible(InfoBox::Bilgi1);
        s.bilgi2 = memory_.window.isVisible(InfoBox::Bilgi2);
        s.explanation = memory_.window.feeExplanation();
        s.stored = memory_.store.values;
        s.writes = memory_.store.writes;
        s.notices = memory_.messages.notices;
        s.failures = memory_.messages.failures;
        s.ended = memory_.calculator.ended();
        return s;
    }

    Snapshot real() const {
        Snapshot s;
        for (auto* e : edits_) s.fields.push_back(e->text().toStdString());
        s.position = -bar_->value();
        s.checked = box_->isChecked();
        // The boxes are made on their first toggle; until then they are hidden.
        const auto shown = [this](const char* name) {
            const auto* box = form_->findChild<QWidget*>(QString::fromUtf8(name));
            return box && !box->isHidden();
        };
        s.bilgi1 = shown("Bilgi1");
        s.bilgi2 = shown("Bilgi2");
        s.explanation = edits_[3]->toolTip().toStdString();
        if (edits_[3]->accessibleDescription() != edits_[3]->toolTip())
            s.explanation += "<differs>";
        s.stored = store_.values;
        s.writes = store_.writes;
        s.notices = messages_.notices;
        s.failures = messages_.failures;
        s.ended = ui::Table::of(*form_)->ended();
        return s;
    }

private:
    static QString objectName(TextField f) {
        switch (f) {
            case TextField::SaatUcreti:
                return QStringLiteral("SaatÜcreti");
            case TextField::Baslangic:
                return QStringLiteral("Başlangıç");
            case TextField::Cikis:
                return QStringLiteral("Çıkış");
            case TextField::Ucret:
                return QStringLiteral("Ücret");
        }
        return {};
    }

    void storeValue(std::string_view key, const std::string& value) {
        store_
            .values[{std::string(kSettingsApp), std::string(kSettingsSection), std::string(key)}] =
            value;
    }

    QLineEdit* edit(TextField f) const { return edits_.at(static_cast<std::size_t>(f)); }

    void applyOnce(const Event& e) {
        ++actions;
        switch (e.kind) {
            case Kind::Type:
                actions += static_cast<int>(keysOf(e.text).size()) - 1;
                for (const auto& key : keysOf(e.text)) {
                    memory_.window.typeKeys(e.field, key);
                    const QString text =
                        QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
                    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
                    QApplication::sendEvent(edit(e.field), &press);
                    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
                    QApplication::sendEvent(edit(e.field), &release);
                }
                break;
            case Kind::Backspace:
                memory_.window.backspace(e.field);
                QTest::keyClick(edit(e.field), Qt::Key_Backspace);
                break;
            case Kind::Paste:
                memory_.window.paste(e.field, e.text);
                QGuiApplication::clipboard()->setText(
                    QString::fromUtf8(e.text.data(), static_cast<qsizetype>(e.text.size())));
                edit(e.field)->paste();
                break;
            case Kind::Set:
                memory_.window.setText(e.field, e.text);
                form_->setText(e.field, e.text);
                break;
            case Kind::Up:
                memory_.window.clickUp();
                bar_->triggerAction(QAbstractSlider::SliderSingleStepSub);
                break;
            case Kind::Down:
                memory_.window.clickDown();
                bar_->triggerAction(QAbstractSlider::SliderSingleStepAdd);
                break;
            case Kind::Toggle:
                memory_.window.clickTracking();
                box_->click();
                break;
            case Kind::Tick:
                memory_.clock.advance(e.count);
                clock_.advance(e.count);
                memory_.window.tick();
                QMetaObject::invokeMethod(timer_, "timeout");
                break;
            case Kind::Image:
                memory_.window.clickImage1();
                image_->click();
                break;
        }
    }

    InMemoryProgram memory_;
    MemorySettingsStore store_;
    ManualClock clock_;
    RecordingMessages messages_;
    std::unique_ptr<ui::Form01> form_;
    std::vector<QLineEdit*> edits_;
    QScrollBar* bar_ = nullptr;
    QCheckBox* box_ = nullptr;
    QTimer* timer_ = nullptr;
    QAbstractButton* image_ = nullptr;
};

int eventsCompared = 0;
int differences = 0;

// Drives the scenario through both and compares after start-up and after
// every event; each difference is a failure naming the event.
void run(const Scenario& scenario) {
    Pair pair(scenario);
    ASSERT_TRUE(pair.wired()) << scenario.name;
    const auto compare = [&](const std::string& after) {
        ++eventsCompared;
        const Snapshot memory = pair.memory();
        const Snapshot real = pair.real();
        if (memory == real) return;
        ++differences;
        ADD_FAILURE() << scenario.name << ", after " << after
                      << ":\n  in memory: " << describe(memory)
                      << "\n  window:    " << describe(real);
    };
    compare("start-up");
    for (std::size_t i = 0; i < scenario.events.size(); ++i) {
        pair.apply(scenario.events[i]);
        compare("event " + std::to_string(i + 1) + " [" + printable(scenario.events[i].text) + "]");
    }
}

std::vector<std::string> corpus(const char* target) {
    std::vector<std::string> texts;
    std::vector<std::filesystem::path> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(FUZZ_CORPUS) + "/" + target)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return texts;
}

constexpr TextField B = TextField::Baslangic;
constexpr TextField C = TextField::Cikis;

TEST(Differential, ASessionAtTheCounter) {
    run({"session",
         std::nullopt,
         std::nullopt,
         9,
         58,
         {backspace(B, 5), type(B, "9:05"), backspace(C, 2), type(C, "30"),   up(3),
          down(),          tick(),          tick(60),        tick(120),       toggle(),
          tick(600),       toggle(),        tick(),          image(),         image(),
          down(20),        up(1000),        type(C, "ğ€😀"),  backspace(C, 3), set(C, "23:59")}});
    run({"midnight",
         std::nullopt,
         "1",
         23,
         57,
         {tick(60), tick(60), tick(60), tick(60), tick(3600)}});
    run({"tracking off",
         "175000",
         "0",
         8,
         15,
         {tick(600), toggle(), tick(10), up(), backspace(B)}});
}

TEST(Differential, WhatKeysTypeAndWhatPasteKeeps) {
    run({"controls and formats",
         std::nullopt,
         "0",
         10,
         0,
         {backspace(B, 5), type(B, "\t\n\r\x01\x7f\xC2\x85"), type(B, "1"),
          type(B,
               "\xC2\xAD\xE2\x80\x8B\xEF\xBB\xBF\xEE\x80\x80\xEF\xBF\xBF\xEF\xB7\x90\xEF\xBF\xBE"),
          type(B, "e\xCC\x81:5\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7"), backspace(B, 3),
          paste(C, "\n1\t2\r\n"),
          paste(C,
                "\xEF\xBB\xBF"
                "30"),
          paste(C, ""), backspace(C, 4),
          paste(B,
                "\xEF\xBB\xBF\xEF\xBB\xBF"
                "09:00"),
          set(B,
              "\xEF\xBB\xBF\xEF\xBB\xBF"
              "09:00"),
          set(B,
              "\xEF\xBB\xBF"
              "09:00")}});
    run({"malformed UTF-8",
         std::nullopt,
         "0",
         10,
         0,
         {type(C, "\xC3"), type(C, "\xE2\x82"), type(C, "\xF0\x9F\x98"), type(C, "\xED\xA0\x80"),
          type(C, "\xC0\x80\xF5\x80"), backspace(C, 4), set(B, "1\xE2\x82"),
          set(B, "\xF4\x90\x80\x80"),
          paste(C,
                "9\xE0\x80\xAF"
                "5"),
          set(C, "10:3\xC3"), set(C, "10:3\xC3\xA7")}});
}

std::string utf8(char32_t c) {
    std::string out;
    const auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6)), put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18)), put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(Differential, EveryCharacterOfTheBmpTypedAsAKey) {
    // Controls type nothing; surrogates cannot be typed as UTF-8 and arrive
    // as malformed keys.
    Scenario scenario{"every BMP key", std::nullopt, "0", 10, 0, {}};
    for (char32_t from = 0; from < 0x10000; from += 32) {
        std::string keys;
        for (char32_t c = from; c < from + 32; ++c) keys += utf8(c);
        scenario.events.push_back(type(C, keys));
        scenario.events.push_back(set(C, "10:00"));
    }
    for (char32_t c = 0x10000; c <= 0x10FFFF; c += 0x1001) {
        scenario.events.push_back(type(C, utf8(c)));
    }
    run(scenario);
}

TEST(Differential, TextsAtTheLengthLimit) {
    const std::string fill(32764, 'x');
    run({"limit",
         std::nullopt,
         "0",
         10,
         0,
         {set(C, "11" + fill + "3"), type(C, "0"), type(C, "5"), backspace(C), type(C, "5"),
          set(C, "11" + fill + "\xF0\x9F\x98\x80"),  // cut between the halves
          set(C, "11" + fill + "?"),                 // reads the same, holds another
          backspace(C), type(C, "\xF0\x9F\x98\x80"), backspace(C, 2),
          paste(C,
                "0\xF0\x9F\x98\x80"
                "1"),
          set(C, "12" + std::string(100000, 'y') + "30"),
          set(C, "12" + std::string(99999, 'y') + "30"), paste(C, "30"), backspace(C, 300),
          set(B, std::string(40000, '\n') + "30"), paste(B, std::string(40000, '9'))}});
    run({"long stored rate", std::string(40000, '0') + "60000", std::nullopt, 10, 0, {up()}});
    run({"long blank rate", std::string(32760, ' ') + "60000", std::nullopt, 10, 0, {up()}});
}

TEST(Differential, StoredValuesFromTheStartUpCorpus) {
    int n = 0;
    for (const auto& input : corpus("startup")) {
        const auto texts = fuzz::splitInput(input, 2);
        std::optional<std::string> rate;
        std::optional<std::string> tracking;
        if (!texts[0].empty()) rate = texts[0];
        if (!texts[1].empty()) tracking = texts[1];
        run({"startup corpus " + std::to_string(n++),
             rate,
             tracking,
             12,
             30,
             {tick(), up(), toggle(), type(C, "1"), down(2)}});
    }
}

TEST(Differential, TimesAndRatesFromTheFeeCorpus) {
    int n = 0;
    for (const auto& input : corpus("fee")) {
        const auto texts = fuzz::splitInput(input, 3);
        run({"fee corpus " + std::to_string(n++),
             std::nullopt,
             "0",
             10,
             0,
             {set(B, texts[0]), paste(C, texts[1]), type(B, texts[1]), backspace(B, 3),
              backspace(C, 2), type(C, texts[0]), set(C, texts[1] + texts[0]), up(),
              set(TextField::SaatUcreti, texts[2]), type(B, "1"), up()}});
    }
}

TEST(Differential, TextsFromTheConversionsCorpusTypedAndSet) {
    int n = 0;
    for (const auto& text : corpus("conversions")) {
        run({"conversions corpus " + std::to_string(n++),
             std::nullopt,
             "0",
             10,
             0,
             {type(B, text), backspace(B, 2), set(C, text), paste(C, text)}});
    }
}

}  // namespace
}  // namespace tarmuno

int main(int argc, char** argv) {
    tarmuno::ui::testing::isolateHome();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::printf("Compared the two after %d events (%d user actions): %d differences\n",
                tarmuno::eventsCompared, tarmuno::actions, tarmuno::differences);
    return result;
}
