// Shared by the window tests: settings redirected into a fresh folder per
// test, helpers to read what is really on disk, and a wait for a value.
#pragma once

#include "tarmuno/ui/settings/qt_settings_store.hpp"

#include <QApplication>
#include <QDialog>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Waits, handling events, up to 5 s for `actual == expected`, then compares
// them, so a failure shows both. QTRY_COMPARE does the same, but from Qt 6.8
// its loop narrows the timeout's count() from long to int inside the macro,
// a -Wconversion error at each use.
#define TARMUNO_TRY_COMPARE(actual, expected)                                       \
    do {                                                                            \
        static_cast<void>(QTest::qWaitFor([&] { return (actual) == (expected); })); \
        QCOMPARE(actual, expected);                                                 \
    } while (false)
#define TARMUNO_TRY_VERIFY(condition)                                        \
    do {                                                                     \
        static_cast<void>(QTest::qWaitFor([&] { return bool(condition); })); \
        QVERIFY(condition);                                                  \
    } while (false)

namespace tarmuno::ui::testing {

// Points HOME and the XDG folders at a temporary folder before the
// application object exists, so nothing of the real user's is read or written.
inline QTemporaryDir& isolateHome() {
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (home.path() + "/etc-xdg").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/runtime").toUtf8());
    QDir(home.path()).mkpath("runtime");
    QFile::setPermissions(home.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return home;
}

// Opens a field's context menu as a right click does, with the pointer
// there first: from Qt 6.8 a menu closes on a click made before the pointer
// has moved since it opened, taken for the end of that opening click.
inline QMenu* openContextMenu(QWidget* field) {
    const QPoint at = field->rect().center();
    QTest::mouseMove(field, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
    QCoreApplication::sendEvent(field, &request);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Chooses a menu item as a user does: the pointer goes to it, then clicks.
inline void clickMenuItem(QMenu* menu, QAction* item) {
    const QPoint at = menu->actionGeometry(item).center();
    QTest::mouseMove(menu, at);
    QTest::mouseClick(menu, Qt::LeftButton, {}, at);
}

// How many pixels two pictures differ in; all of them when their sizes do.
inline int pixelsDiffering(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) ++differing;
        }
    }
    return differing;
}

// A settings folder of its own for each test: the store in this process,
// and probes started with this environment, use it.
class SettingsFolder {
public:
    SettingsFolder() { qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8()); }
    QString path() const { return dir_.path(); }
    QString filePath() const { return dir_.path() + "/Tarmuno/Tarmuno.conf"; }
    QByteArray contents() const {
        QFile file(filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& data) const {
        QDir().mkpath(dir_.path() + "/Tarmuno");
        QFile file(filePath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(data);
    }

private:
    QTemporaryDir dir_;
};

// While it lives, every question the program asks (a modal message box) is
// answered with the button of that caption, mnemonic or not, and its text
// kept in `asked`. A question with no such button is left open, and fails
// the test by its timeout.
class Answer {
public:
    explicit Answer(QString button) : button_(std::move(button)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == answered_) return;
            for (QAbstractButton* b : box->buttons()) {
                if (b->text().remove(QLatin1Char('&')) == button_) {
                    answered_ = box;
                    asked << box->text();
                    b->click();
                    return;
                }
            }
        });
        timer_.start();
    }
    QStringList asked;

private:
    QString button_;
    QTimer timer_;
    QMessageBox* answered_ = nullptr;
};

// The non-modal box a table shows with the amount to collect, if it shows one.
// The next modal dialog, once it is up, handed to `answer`; nothing if none
// comes within the wait.
inline void answerNextModal(QObject* context, std::function<void(QDialog*)> answer) {
    QTimer::singleShot(0, context, [answer] {
        QDialog* dialog = nullptr;
        if (QTest::qWaitFor([&] {
                dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                return dialog != nullptr && dialog->isVisible();
            })) {
            answer(dialog);
        }
    });
}

inline QMessageBox* amountBox(QWidget* window) {
    for (QMessageBox* box : window->findChildren<QMessageBox*>(QStringLiteral("Hesap"))) {
        if (box->isVisible()) return box;
    }
    return nullptr;
}

}  // namespace tarmuno::ui::testing
