// "Tarife" driven by keys and clicks on a real X server, against a tariff
// store in memory: the week's gaps and hidden bands, the preview, saving a
// version, refusals, files, Esc, and the printed price list read back from
// its PDF.
#include "tarmuno/ui/tariff/tariff_window.hpp"

#include "tarmuno/in_memory_tariff_store.hpp"
#include "tarmuno/ui/window/accessibility.hpp"
#include "test_support.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>

using namespace tarmuno;
using namespace tarmuno::ui;

namespace {

Tariff standard() {
    const TariffReading reading = ReadTariff(R"(tarmuno-tarife 1
ad "Standart"
sürüm 7
saat-ücreti 500000
bant "Gündüz" Pzt-Cum 10:00-18:00 400000
bant "Akşam" Pzt-Paz 18:00-02:00 600000
)");
    return reading.tariff.value_or(Tariff{});
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) return QStringLiteral("<%1 hung>").arg(program);
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

class TariffWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MemoryTariffStore> store_;
    std::unique_ptr<TariffWindow> window_;
    QTemporaryDir files_;

    template <typename T>
    T* find(const char* name) const {
        T* widget = window_->findChild<T*>(QString::fromUtf8(name));
        if (!widget) qWarning("no %s", name);
        return widget;
    }
    // Types into a field as the user does: its text replaced.
    void type(const char* field, const QString& text) {
        auto* edit = find<QLineEdit>(field);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Letter by letter with its text: keyClicks takes Latin-1 alone.
        for (const QChar letter : text) {
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(letter),
                                Qt::NoModifier);
        }
    }
    // Esc where the focus is in the window, as the user presses it.
    void pressEscape() {
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QWidget* focus = window_->focusWidget();
        QTest::keyClick(focus ? focus : window_.get(), Qt::Key_Escape);
    }
    void click(const char* button) { find<QPushButton>(button)->click(); }
    // The note on the week's row of `day` and `span` ("18:00–19:00"), or
    // "<none>" with no such row.
    QString weekNote(const QString& day, const QString& span) const {
        auto* week = find<QTableWidget>("Haftanın bantları");
        for (int row = 0; row < week->rowCount(); ++row) {
            if (week->item(row, 0)->text() == day && week->item(row, 1)->text() == span) {
                return week->item(row, 2)->text() + " | " + week->item(row, 4)->text();
            }
        }
        return QStringLiteral("<none>");
    }
    QString amount() const { return find<QLineEdit>("Ön izleme ücreti")->text(); }
    QString trace() const { return find<QPlainTextEdit>("Ön izleme hesabı")->toPlainText(); }
    void open() {
        window_ = std::make_unique<TariffWindow>(*store_);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

private slots:
    void initTestCase() { installAccessibility(); }
    void init() {
        store_ = std::make_unique<MemoryTariffStore>(standard(), 7);
        open();
    }
    void cleanup() { window_.reset(); }

    // A band edited by keys: the week shows where it now hides another,
    // and the preview prices the stay again.
    void anEditedBandShowsInTheWeekAndThePreview() {
        QCOMPARE(window_->windowTitle(), QStringLiteral("Tarife"));
        // Every weekday morning is a gap; Monday's first hours are Sunday
        // evening's.
        QCOMPARE(weekNote("Salı", "02:00–10:00"),
                 QStringLiteral("Saat ücreti | Boşluk: saat ücreti geçerli"));
        QCOMPARE(weekNote("Pazartesi", "00:00–02:00"),
                 QStringLiteral("Akşam | önceki günden sürer"));
        QCOMPARE(weekNote("Cuma", "18:00–24:00"), QStringLiteral("Akşam | "));
        type("Ön izleme başlangıcı", "17:00");
        type("Ön izleme çıkışı", "19:00");
        QCOMPARE(amount(), QStringLiteral("1.000.000 TL"));

        find<QTableWidget>("Bant listesi")->setCurrentCell(0, 0);
        QCOMPARE(find<QLineEdit>("Bandın adı")->text(), QStringLiteral("Gündüz"));
        type("Bandın bitişi", "19:00");
        click("Bandı güncelle");
        QCOMPARE(window_->status(), QStringLiteral("Bant güncellendi: Gündüz."));
        QCOMPARE(weekNote("Cuma", "18:00–19:00"),
                 QStringLiteral("Gündüz | Çakışma: Gündüz önce gelir; Akşam geçmez"));
        QCOMPARE(weekNote("Cumartesi", "18:00–24:00"), QStringLiteral("Akşam | "));
        QCOMPARE(amount(), QStringLiteral("800.000 TL"));
        QVERIFY2(trace().startsWith("17:00–19:00 Gündüz 120 dk × 400.000 = 800.000"),
                 qPrintable(trace()));
        QCOMPARE(window_->windowTitle(), QStringLiteral("Tarife *"));
        window_->findChild<QTabWidget*>()->setCurrentIndex(1);
        auto* week = find<QTableWidget>("Haftanın bantları");
        week->scrollToItem(
            week->findItems(QStringLiteral("Çakışma: Gündüz önce gelir; Akşam geçmez"),
                            Qt::MatchExactly)
                .value(0));
        QDir().mkpath(SCREENSHOT_DIR);
        window_->grab().save(SCREENSHOT_DIR "/tarife-cakisma.png");

        // Gündüz second: Akşam wins from 18:00 again.
        click("Bandı aşağı al");
        QCOMPARE(weekNote("Cuma", "18:00–19:00"),
                 QStringLiteral("Akşam | Çakışma: Akşam önce gelir; Gündüz geçmez"));
        QCOMPARE(amount(), QStringLiteral("1.000.000 TL"));
        // Removed, the evening leaves a gap at the house rate.
        find<QTableWidget>("Bant listesi")->setCurrentCell(0, 0);
        click("Bandı sil");
        QCOMPARE(weekNote("Cuma", "10:00–19:00"), QStringLiteral("Gündüz | "));
        QCOMPARE(weekNote("Cuma", "19:00–24:00"),
                 QStringLiteral("Saat ücreti | Boşluk: saat ücreti geçerli"));
        QVERIFY(store_->published.empty());
    }

    // A holiday previews as its own day, priced by the Sunday bands; a
    // class's own bands price its tables, and both are saved with the rest.
    void holidaysAndClasses() {
        type("Ön izleme başlangıcı", "17:00");
        type("Ön izleme çıkışı", "19:00");
        type("Tatilin tarihi", "2026-10-29");
        click("Tatil ekle");
        QCOMPARE(window_->status(), QStringLiteral("Tatil eklendi: 29.10.2026."));
        click("Tatil ekle");
        QCOMPARE(window_->status(), QStringLiteral("Tatil eklenmedi: bu gün zaten tatil."));
        auto* day = find<QComboBox>("Ön izleme günü");
        QCOMPARE(day->count(), 8);
        QCOMPARE(day->currentText(), QStringLiteral("Cuma"));
        QCOMPARE(amount(), QStringLiteral("1.000.000 TL"));
        day->setCurrentIndex(7);
        QCOMPARE(day->currentText(), QStringLiteral("Tatil 29.10.2026"));
        QCOMPARE(amount(), QStringLiteral("1.100.000 TL"));  // no Gündüz on a Sunday

        type("Yeni sınıfın adı", "Snooker");
        click("Sınıf ekle");
        QCOMPARE(find<QComboBox>("Sınıf")->currentText(), QStringLiteral("Snooker"));
        QCOMPARE(find<QTableWidget>("Bant listesi")->rowCount(), 0);
        QCOMPARE(weekNote("Cuma", "00:00–24:00"),
                 QStringLiteral("Saat ücreti | Boşluk: saat ücreti geçerli"));
        QCOMPARE(amount(), QStringLiteral("1.000.000 TL"));
        type("Bandın adı", "Snooker");
        for (const char* each :
             {"Gün Pzt", "Gün Sal", "Gün Çar", "Gün Per", "Gün Cum", "Gün Cmt", "Gün Paz"}) {
            find<QCheckBox>(each)->setChecked(true);
        }
        type("Bandın başlangıcı", "00:00");
        type("Bandın bitişi", "00:00");
        type("Bandın ücreti", "900.000");
        click("Bant ekle");
        QCOMPARE(weekNote("Cuma", "00:00–24:00"), QStringLiteral("Snooker | "));
        QCOMPARE(amount(), QStringLiteral("1.800.000 TL"));
        click("Kaydet");
        QCOMPARE(store_->published.size(), std::size_t{1});
        const Tariff& saved = store_->published[0];
        QCOMPARE(saved.holidays, (std::vector<Holiday>{{{2026, 10, 29}, 0}}));
        QCOMPARE(saved.classes,
                 (std::vector<TableClass>{
                     {"Snooker", {{"Snooker", kEveryDay, std::nullopt, 0, 0, 900000}}}}));
        QCOMPARE(saved.bands, standard().bands);

        click("Sınıfı kaldır");
        QCOMPARE(find<QComboBox>("Sınıf")->currentIndex(), 0);
        QVERIFY(window_->edited().classes.empty());
    }

    // A band that cannot be priced is not taken, and says why.
    void aBandThatDoesNotReadIsRefused_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        QTest::newRow("time") << "Bandın başlangıcı"
                              << "25:00"
                              << "başlangıç ve bitiş SS:DD olmalı";
        QTest::newRow("rate") << "Bandın ücreti"
                              << "çok"
                              << "ücret bir tutar olmalı";
        QTest::newRow("name") << "Bandın adı"
                              << "a\"b"
                              << "bandın adı boş, çok uzun ya da tırnaklı";
        QTest::newRow("holiday") << "Bandın tatili"
                                 << "2026-02-30"
                                 << "tatil günü YYYY-AA-GG olmalı";
    }
    void aBandThatDoesNotReadIsRefused() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, why);
        find<QTableWidget>("Bant listesi")->setCurrentCell(0, 0);
        type(field.toUtf8().constData(), text);
        click("Bant ekle");
        QCOMPARE(window_->status(), QStringLiteral("Bant eklenmedi: %1.").arg(why));
        QCOMPARE(window_->edited().bands, standard().bands);
    }

    // "Kaydet" publishes a new version and says its number; an unsound
    // tariff, a field that does not read, or a store that cannot write is
    // refused with why, and nothing new is in force.
    void savingPublishesANewVersion() {
        QCOMPARE(find<QLabel>("Sürüm")->text(), QStringLiteral("Sürüm 7"));
        window_->findChild<QTabWidget*>()->setCurrentIndex(2);
        type("Saat ücreti", "550.000");
        auto* grace = find<QSpinBox>("Ücretsiz süre");
        grace->setFocus();
        QTest::keyClick(grace, Qt::Key_Up);
        click("Kaydet");
        QCOMPARE(window_->status(), QStringLiteral("Tarife kaydedildi: sürüm 8."));
        QCOMPARE(store_->published.size(), std::size_t{1});
        QCOMPARE(store_->published[0].houseRate, 550000);
        QCOMPARE(store_->published[0].grace, 1);
        QCOMPARE(store_->inForce()->version, 8);
        QVERIFY(!window_->hasUnsavedEdits());
        QCOMPARE(window_->windowTitle(), QStringLiteral("Tarife"));
        QCOMPARE(find<QLabel>("Sürüm")->text(), QStringLiteral("Sürüm 8"));
    }
    void anUnsoundTariffIsNotPublished_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<QString>("houseRate");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("preview");
        QTest::newRow("tolerance a whole step")
            << 15 << 15 << "500000" << false << "Kaydedilmedi: Tolerans adımdan kısa olmalı."
            << "Tarifede sorun: Tolerans adımdan kısa olmalı.";
        QTest::newRow("a rate that is not an amount")
            << 0 << 0 << "5oo" << false << "Kaydedilmedi: Saat ücreti bir tutar olmalı: 5oo."
            << "Saat ücreti bir tutar olmalı: 5oo";
        QTest::newRow("the store cannot write")
            << 0 << 0 << "600000" << true << "Tarife kaydedilemedi: gün defterine yazılamadı."
            << "17:20–18:00 Gündüz";
    }
    void anUnsoundTariffIsNotPublished() {
        QFETCH(int, step);
        QFETCH(int, tolerance);
        QFETCH(QString, houseRate);
        QFETCH(bool, failing);
        QFETCH(QString, said);
        QFETCH(QString, preview);
        store_->failing = failing;
        find<QSpinBox>("Adım")->setValue(step);
        find<QSpinBox>("Tolerans")->setValue(tolerance);
        type("Saat ücreti", houseRate);
        click("Kaydet");
        QCOMPARE(window_->status(), said);
        QVERIFY(store_->published.empty());
        QCOMPARE(store_->inForce()->version, 7);
        QVERIFY(window_->hasUnsavedEdits());
        QVERIFY2(trace().startsWith(preview), qPrintable(trace()));
    }

    // A file read as data: its first fault named with its line, the fields
    // left as they were; a sound one in the fields, unsaved, and written
    // back out the same.
    void importAndExport() {
        const QString bad = files_.filePath("bozuk.tarife");
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("tarmuno-tarife 1\nad \"Yeni\"\nsürüm 1\nsaat-ücreti beş\n");
        file.close();
        QVERIFY(!window_->importFile(bad));
        QVERIFY2(window_->status().startsWith("bozuk.tarife okunmadı: satır 4: "),
                 qPrintable(window_->status()));
        QVERIFY(!window_->hasUnsavedEdits());
        QVERIFY(!window_->importFile(files_.filePath("yok.tarife")));
        QVERIFY(!window_->importFile(files_.path()));  // a folder
        QCOMPARE(window_->status(), files_.path() + " bir dosya değil.");

        Tariff other = standard();
        other.name = "Kış";
        other.bands.pop_back();
        other.classes.push_back({"Snooker", {{"Snooker", kEveryDay, std::nullopt, 0, 0, 900000}}});
        const QString good = files_.filePath("kış.tarife");
        QFile goodFile(good);
        QVERIFY(goodFile.open(QIODevice::WriteOnly));
        goodFile.write(QByteArray::fromStdString(TariffText(other)));
        goodFile.close();
        QVERIFY(window_->importFile(good));
        QCOMPARE(window_->edited().classes, other.classes);
        QCOMPARE(window_->edited().name, std::string("Kış"));
        QVERIFY(window_->hasUnsavedEdits());
        QCOMPARE(find<QComboBox>("Sınıf")->count(), 2);
        QVERIFY(store_->published.empty());

        const QString out = files_.filePath("çıkan.tarife");
        QVERIFY(window_->exportFile(out));
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const TariffReading back = ReadTariff(written.readAll().toStdString());
        QVERIFY2(back.tariff, back.error.c_str());
        QCOMPARE(back.tariff->classes, other.classes);
        QCOMPARE(back.tariff->bands, other.bands);
    }

    // Esc closes; with unsaved edits it asks first, and "Vazgeç" keeps
    // the window and its edits.
    void escapeAsksAboutUnsavedEdits() {
        type("Ön izleme başlangıcı", "10:00");  // the preview is no edit
        pressEscape();
        TARMUNO_TRY_VERIFY(!window_->isVisible());

        open();
        type("Bandın adı", "Sabah");
        click("Bant ekle");
        {
            const testing::Answer back(QStringLiteral("Vazgeç"));
            pressEscape();
            QCOMPARE(back.asked,
                     QStringList{"Kaydedilmemiş değişiklikler var. Kapatılırsa kaybolur."});
        }
        QVERIFY(window_->isVisible());
        QCOMPARE(window_->edited().bands.size(), std::size_t{3});
        {
            const testing::Answer discard(QStringLiteral("Kaydetmeden kapat"));
            pressEscape();
            QCOMPARE(discard.asked.size(), 1);
        }
        TARMUNO_TRY_VERIFY(!window_->isVisible());
        QVERIFY(store_->published.empty());
    }

    // "Tarifeyi kaldır" asks first; only a yes stops the tariff.
    void stoppingTheTariffAsksFirst() {
        {
            const testing::Answer no(QStringLiteral("Vazgeç"));
            click("Tarifeyi kaldır");
            QCOMPARE(no.asked.size(), 1);
        }
        QCOMPARE(store_->stops, 0);
        QVERIFY(store_->inForce());
        {
            const testing::Answer yes(QStringLiteral("Tarifeyi kaldır"));
            click("Tarifeyi kaldır");
        }
        QCOMPARE(store_->stops, 1);
        QVERIFY(!store_->inForce());
        QCOMPARE(window_->status(),
                 QStringLiteral("Tarife kaldırıldı: yeni kalışlar saat ücretiyle hesaplanır."));
        QCOMPARE(find<QLabel>("Sürüm")->text(), QStringLiteral("Sürüm 7, yürürlükte değil"));
        // What is posted is what is in force: nothing now.
        const QString pdf = files_.filePath("fiyat-listesi.pdf");
        QVERIFY(!window_->printPriceList(pdf));
        QVERIFY(!QFile::exists(pdf));
        QCOMPARE(window_->status(),
                 QStringLiteral("Fiyat listesi yazdırılmadı: yürürlükte tarife yok."));
    }

    // The list a customer reads, from the PDF as printed: the saved
    // version's, never unsaved edits.
    void thePriceListIsTheSavedVersions() {
        const QString pdf = files_.filePath("fiyat-listesi.pdf");
        QVERIFY(window_->printPriceList(pdf));
        const QString text = run("pdftotext", {pdf, "-"});
        for (const char* line :
             {"Fiyat listesi", "Tarife \"Standart\" · sürüm 7", "Saat ücreti: 500.000 TL / saat",
              "Pazartesi–Cuma", "10:00–18:00 Gündüz 400.000 TL / saat", "Cumartesi–Pazar",
              "18:00–24:00 Akşam 600.000 TL / saat"}) {
            QVERIFY2(text.contains(QString::fromUtf8(line)), qPrintable(text));
        }
        QCOMPARE(window_->status(), QStringLiteral("Fiyat listesi yazdırıldı: sürüm 7."));

        type("Bandın adı", "Sabah");
        click("Bant ekle");
        QFile::remove(pdf);
        QVERIFY(!window_->printPriceList(pdf));
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(window_->status().startsWith("Fiyat listesi yazdırılmadı: önce kaydedin"));
        // From the menus with no tariff in force: told so, nothing printed.
        MemoryTariffStore none;
        const testing::Answer ok(QStringLiteral("OK"));
        QVERIFY(!PrintPriceListInForce(none, window_.get(), pdf));
        QCOMPARE(ok.asked,
                 QStringList{"Yürürlükte tarife yok: ücret saat ücretiyle hesaplanıyor."});
        QVERIFY(!QFile::exists(pdf));
    }

    // By keys alone: Tab reaches every control of the window, each with a
    // name a screen reader says; screenshots at the default and smallest
    // sizes, each tab in front.
    void everyControlIsReachedByTabAndNamed() {
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QStringList unnamed;
        QSet<QWidget*> reached;
        auto* tabs = window_->findChild<QTabWidget*>();
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            find<QComboBox>("Sınıf")->setFocus();
            QSet<QWidget*> round;
            for (int i = 0; i < 80; ++i) {
                QWidget* focus = QApplication::focusWidget();
                if (!focus || round.contains(focus)) break;
                round << focus;
                const QString name =
                    QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name);
                if (name.trimmed().isEmpty()) {
                    unnamed << QString::fromUtf8(focus->metaObject()->className()) + " " +
                                   focus->objectName();
                }
                QTest::keyClick(focus, Qt::Key_Tab);
            }
            reached += round;
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        // Alt and a letter reaches one control of those in sight: a tab, a
        // button, or a caption's field.
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QMap<QChar, QStringList> keys;
            const auto mnemonic = [&keys](const QString& text) {
                const qsizetype at = text.indexOf(QLatin1Char('&'));
                if (at >= 0 && at + 1 < text.size()) keys[text.at(at + 1).toLower()] << text;
            };
            for (int t = 0; t < tabs->count(); ++t) mnemonic(tabs->tabText(t));
            for (QAbstractButton* b : window_->findChildren<QAbstractButton*>()) {
                if (b->isVisible()) mnemonic(b->text());
            }
            for (QLabel* label : window_->findChildren<QLabel*>()) {
                if (label->isVisible() && label->buddy()) mnemonic(label->text());
            }
            for (auto each = keys.cbegin(); each != keys.cend(); ++each) {
                QVERIFY2(each.value().size() == 1, qPrintable(each.value().join(" / ")));
            }
        }
        for (const char* name : {"Kaydet", "Tarifeyi kaldır", "İçe aktar", "Dışa aktar",
                                 "Fiyat listesi yazdır", "Kapat"}) {
            QVERIFY2(reached.contains(find<QPushButton>(name)), name);
        }
        for (const char* name : {"Bant listesi",
                                 "Bandın adı",
                                 "Bandın başlangıcı",
                                 "Bandın bitişi",
                                 "Bandın ücreti",
                                 "Ön izleme başlangıcı",
                                 "Ön izleme hesabı",
                                 "Haftanın bantları",
                                 "Tarifenin adı",
                                 "Saat ücreti",
                                 "İlk blok",
                                 "Adım",
                                 "Tolerans",
                                 "Ücretsiz süre",
                                 "En az ücret",
                                 "Tutar adımı",
                                 "Mola ücreti",
                                 "En uzun mola",
                                 "Tatil listesi",
                                 "Tatilin tarihi",
                                 "Tatilin başladığı saat",
                                 "Durum"}) {
            QVERIFY2(reached.contains(find<QWidget>(name)), name);
        }

        QDir().mkpath(SCREENSHOT_DIR);
        for (const QSize size : {window_->size(), window_->minimumSize()}) {
            window_->resize(size);
            for (int tab = 0; tab < tabs->count(); ++tab) {
                tabs->setCurrentIndex(tab);
                QCoreApplication::processEvents();  // laid out before the grab
                window_->grab().save(QStringLiteral(SCREENSHOT_DIR "/tarife-%1x%2-%3.png")
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(tab));
            }
        }
        QVERIFY(window_->minimumSize().width() <= 1024 && window_->minimumSize().height() <= 768);
    }
};

QTEST_MAIN(TariffWindowTest)
#include "tariff_window_test.moc"
