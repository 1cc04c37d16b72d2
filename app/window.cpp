#include "entries.hpp"
#include "program.hpp"

#include "tarmuno/ui/ledger/late_ledger.hpp"
#include "tarmuno/ui/platform/caret_blink.hpp"
#include "tarmuno/ui/platform/display.hpp"
#include "tarmuno/ui/platform/environment.hpp"
#include "tarmuno/ui/platform/last_active_window.hpp"
#include "tarmuno/ui/platform/qt_platform.hpp"
#include "tarmuno/ui/platform/single_instance.hpp"
#include "tarmuno/ui/platform/startup.hpp"
#include "tarmuno/ui/settings/qt_settings_store.hpp"
#include "tarmuno/ui/settings/server_settings.hpp"
#include "tarmuno/ui/window/accessibility.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "tarmuno/ui/window_set/window_set.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

// The ledger is loaded this long after the first paint, once the window is
// on screen; at the latest this long after the start, painted or not.
constexpr int kLedgerAfterPaintMs = 100;
constexpr int kRestoreAtLatestMs = 2000;

}  // namespace

// The program with its windows, once the command line asked for nothing else.
extern "C" Q_DECL_EXPORT int tarmunoWindow(int interface, int& argc, char** argv,
                                           const tarmuno::ui::CommandLine* settled) {
    if (interface != kEntriesInterface) return EXIT_FAILURE;
    tarmuno::ui::useUtf8Characters();
    tarmuno::ui::quietRuntimeFolderWarning();
    const tarmuno::ui::CommandLine commandLine = settled ? *settled : tarmuno::ui::CommandLine{};
    auto socketImages = std::make_optional<tarmuno::ui::SocketImages>();
    auto platform = std::make_optional<tarmuno::ui::PlatformGuard>(commandLine.platform);
    QApplication app(argc, argv);
    platform.reset();
    socketImages.reset();
    setProgramIdentity();
    QGuiApplication::setDesktopFileName(QStringLiteral("com.example.Tarmuno"));
    tarmuno::ui::installQtTurkish(app);

    // Before anything of the user's is read or written: a second start on
    // this display only brings the running program forward.
    using tarmuno::ui::SingleInstance;
    SingleInstance instance(
        SingleInstance::privateFolder(),
        SingleInstance::displayKey(QGuiApplication::platformName(), commandLine.display));
    switch (instance.claim()) {
        case SingleInstance::Claim::HandedOver:
            return EXIT_SUCCESS;
        case SingleInstance::Claim::Unreachable:
            print(stderr, QStringLiteral("tarmuno: Tarmuno bu ekranda zaten çalışıyor, ama yanıt "
                                         "vermiyor / Tarmuno already runs on this display but "
                                         "does not answer\n"));
            return EXIT_FAILURE;
        case SingleInstance::Claim::First:
        case SingleInstance::Claim::Alone:
            break;
    }
    // No window of its own is open yet: the box carries the program's icon
    // itself. While it waits, a further start is not handed to a program on
    // its way out, which would end that start without a word.
    const auto refuse = [&instance](const QString& why) {
        instance.stopListening();
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarmuno"), why);
        box.setWindowIcon(tarmuno::ui::Form01::programIcon());
        box.exec();
    };
    // One writer a ledger, whatever the display and wherever the socket
    // could not be made.
    switch (instance.holdLedger(SingleInstance::ledgerLockFile())) {
        case SingleInstance::LedgerClaim::Held:
            break;
        case SingleInstance::LedgerClaim::Taken:
            print(stderr, QStringLiteral("tarmuno: Tarmuno başka bir yerde zaten çalışıyor ve gün "
                                         "defterini o yazıyor; bu açılış kapanıyor / Tarmuno "
                                         "already runs elsewhere and writes the ledger\n"));
            refuse(QStringLiteral("Tarmuno başka bir yerde (başka bir ekranda ya da oturumda) "
                                  "zaten çalışıyor ve gün defterini o yazıyor. Aynı kalışı iki "
                                  "program yazmasın diye bu açılış kapanıyor."));
            return EXIT_FAILURE;
        case SingleInstance::LedgerClaim::Unusable:
            print(stderr, QStringLiteral("tarmuno: gün defterinin kilidi (%1) bir dosya değil ya "
                                         "da açılamıyor; kaldırıp yeniden deneyin / the ledger's "
                                         "lock is not a plain file\n")
                              .arg(SingleInstance::ledgerLockFile()));
            refuse(QStringLiteral("Gün defterinin kilidi (%1) bir dosya değil ya da açılamıyor. "
                                  "Başka bir Tarmuno'nun defteri yazıp yazmadığı bilinemediği "
                                  "için program kapanıyor; onu kaldırıp yeniden deneyin.")
                       .arg(SingleInstance::ledgerLockFile()));
            return EXIT_FAILURE;
    }
    // On the way out a start waits for the lock instead of asking windows
    // that are closing.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance,
                     &SingleInstance::stopListening);
    tarmuno::ui::LastActiveWindow lastActive;
    QObject::connect(&instance, &SingleInstance::activationRequested, &lastActive,
                     &tarmuno::ui::LastActiveWindow::raise);

    tarmuno::ui::installAccessibility();
    const tarmuno::ui::CaretBlinkLimit caret;

    tarmuno::ui::QtClock clock;
    // One ledger for every window; its notices come over the first one. Its
    // room is loaded once a window has painted.
    tarmuno::ui::QtMessages ledgerMessages;
    tarmuno::ui::LateLedger ledger(ledgerMessages);
    // One settings store for every window.
    tarmuno::ui::QtSettingsStore store;
    // A counter of a hall: its ledger keeps each change for the server, and
    // the sync starts with the ledger, after the first paint.
    QString serverProblem;
    ledger.setServer(tarmuno::ui::ReadServerSettings(store, serverProblem));
    tarmuno::ui::WindowSet windows(tarmuno::ui::WindowSet::qtWindows(store, clock, &ledger),
                                   tarmuno::ui::WindowSet::stateFileName());
    windows.setMessages(&ledgerMessages);
    // "Tarife" publishes to the ledger, as the stays are priced from it.
    windows.setTariffStore(&ledger);
    if (!windows.openRemembered()) return EXIT_FAILURE;
    tarmuno::ui::Form01* first = windows.window(windows.numbers().first());
    ledgerMessages.setParentWindow(first);
    // Out of the first paint's way: the ledger's room, then the stays left
    // running. A window that is not shown on screen yet does not hold them
    // back long.
    bool restored = false;
    const auto restore = [&] {
        if (restored) return;
        restored = true;
        store.startUpDone();
        ledger.load();
        windows.setHall(ledger.hall(), serverProblem.isEmpty()
                                           ? QString::fromStdString(ledger.hallProblem())
                                           : serverProblem);
        windows.restoreRunning(ledger, clock);
        if (windows.tablesWereOpen()) windows.showTables();
    };
    QObject::connect(
        first, &tarmuno::ui::Form01::firstPainted, &windows,
        [&] { QTimer::singleShot(kLedgerAfterPaintMs, &windows, restore); },
        Qt::SingleShotConnection);
    QTimer::singleShot(kRestoreAtLatestMs, &windows, restore);
    return QApplication::exec();
}
