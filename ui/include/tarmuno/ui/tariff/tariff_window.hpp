// "Tarife": the hall's tariff edited by keys, its week read at a glance with
// the gaps and the bands another one hides said in words, a stay priced as
// the fields change, and each save published as a new version through the
// TariffStore; "Fiyat listesi yazdır", the list posted for customers.
#pragma once

#include <QWidget>

#include <functional>

// Beyond moc, which cannot read the standard library's C++20 headers.
#ifndef Q_MOC_RUN
#include "tarmuno/tariff_store.hpp"
#endif

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace tarmuno::ui {

// The price list as HTML for paper, and printed: through the print dialog,
// or into `pdfPath` when one is given. False when nothing was printed.
QString PriceListHtml(const Tariff& tariff);
bool PrintPriceList(const Tariff& tariff, QWidget* parent, const QString& pdfPath = {});
// "Fiyat listesi yazdır" from the menus: the version in force, or why there
// is none, told over `parent`.
bool PrintPriceListInForce(TariffStore& store, QWidget* parent, const QString& pdfPath = {});

class TariffWindow final : public QWidget {
    Q_OBJECT

public:
    // Opens on the version in force, or on an empty tariff with none.
    explicit TariffWindow(TariffStore& store, QWidget* parent = nullptr);
    ~TariffWindow() override;

    // The tariff as its fields hold it; a field that does not read is
    // named by fieldProblem().
    const Tariff& edited() const { return edited_; }
    QString fieldProblem() const { return fieldProblem_; }
    bool hasUnsavedEdits() const;
    // What the window last said of a save, an import, a print or a fault.
    QString status() const;

    // "Kaydet": a new version, or the tariff's problem shown and nothing
    // published.
    bool save();
    // "Tarifeyi kaldır", after asking.
    bool stopTariff();
    // What stops any change of the tariff now, said in place of saving;
    // empty when nothing does. A counter of a hall away from its server
    // changes no tariff, as the hall keeps one.
    void setRefusal(std::function<QString()> refusal) { refusal_ = std::move(refusal); }
    // The file into the fields (unsaved), or its first fault shown with its line.
    bool importFile(const QString& path);
    bool exportFile(const QString& path);
    // The saved version's list; with unsaved edits the window asks for a
    // save first, as a posted list must be a version's.
    bool printPriceList(const QString& pdfPath = {});

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    QWidget* buildBandsPage();
    QWidget* buildWeekPage();
    QWidget* buildSettingsPage();
    QWidget* buildHolidaysPage();
    QWidget* buildPreview();

    // The fields from `edited_`, then everything shown from them.
    void load(const Tariff& tariff);
    void showClasses();
    void showBands();
    void showHolidays();
    void showWeek();
    void showPreview();
    // After any edit: the week, the preview and what is unsaved.
    void changed();
    void readSettings();

    std::vector<Band>& bands();
    std::optional<Band> bandFromFields(QString& why) const;
    void fillBandFields(int row);
    void addBand();
    void changeBand();
    void removeBand();
    void moveBand(int by);
    void addClass();
    void removeClass();
    void addHoliday();
    void removeHoliday();

    void say(const QString& text, bool fault = false);
    // The refusal said, when there is one.
    bool refused();
    bool confirmClose();

    TariffStore& store_;
    Tariff edited_;
    Tariff saved_;  // as published, or as opened
    QString fieldProblem_;
    std::function<QString()> refusal_;
    bool loading_ = false;

    QComboBox* classChooser_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    // Bands.
    QTableWidget* bandTable_ = nullptr;
    QLineEdit* bandName_ = nullptr;
    QCheckBox* bandDays_[7] = {};
    QLineEdit* bandHoliday_ = nullptr;
    QLineEdit* bandFrom_ = nullptr;
    QLineEdit* bandTo_ = nullptr;
    QLineEdit* bandRate_ = nullptr;
    QLineEdit* className_ = nullptr;
    QPushButton* removeClass_ = nullptr;
    // The week.
    QTableWidget* week_ = nullptr;
    // Settings.
    QLineEdit* name_ = nullptr;
    QLineEdit* houseRate_ = nullptr;
    QSpinBox* firstBlock_ = nullptr;
    QSpinBox* step_ = nullptr;
    QSpinBox* tolerance_ = nullptr;
    QSpinBox* grace_ = nullptr;
    QLineEdit* minimum_ = nullptr;
    QLineEdit* amountStep_ = nullptr;
    QLineEdit* pauseRate_ = nullptr;
    QSpinBox* longestPause_ = nullptr;
    // Holidays.
    QListWidget* holidays_ = nullptr;
    QLineEdit* holidayDate_ = nullptr;
    QLineEdit* holidayFrom_ = nullptr;
    // The preview.
    QComboBox* previewDay_ = nullptr;
    QLineEdit* previewFrom_ = nullptr;
    QLineEdit* previewTo_ = nullptr;
    QPlainTextEdit* trace_ = nullptr;
    QLineEdit* amount_ = nullptr;

    QLabel* status_ = nullptr;
    QLabel* version_ = nullptr;
};

}  // namespace tarmuno::ui
