// The program's settings store in a process of its own, so tests can run
// several at once, as other users, and kill one mid-write.
//   settings_probe read KEY            prints the value
//   settings_probe write KEY VALUE     exits 1 when the store reports failure
//   settings_probe hammer KEY FROM TO  writes FROM..TO in turn; exits 1 on any failure
//   settings_probe hammer-check KEY FROM TO
//                                      the same, and before each write after the first reads
//                                      the key back: prints "lost=N failed=M last=V", N
//                                      counting reads that did not give V, the value the
//                                      store last said it wrote
//   settings_probe start [up|down|toggle]...
//                                      runs the program's start-up without a window, then
//                                      the given clicks, and prints what it ended with
//   settings_probe hold-lock           takes the settings file's lock and dies holding it
//   settings_probe hold-lock-stopped   takes the lock, prints "locked" and stops itself
//                                      (SIGSTOP) while holding it
#include "tarmuno/calculator.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/memory_window.hpp"
#include "tarmuno/ui/platform/environment.hpp"
#include "tarmuno/ui/platform/qt_platform.hpp"
#include "tarmuno/ui/settings/qt_settings_store.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace tarmuno;

int main(int argc, char** argv) {
    ui::useUtf8Characters();  // as the program does: what it says is compared
    QCoreApplication app(argc, argv);
    ui::QtSettingsStore store;
    const auto is = [&](const char* command, int arguments) {
        return argc == arguments + 2 && std::strcmp(argv[1], command) == 0;
    };
    const auto takeLock = [](QLockFile& lock) {
        QDir().mkpath(QFileInfo(ui::QtSettingsStore::fileName(kSettingsApp)).path());
        return lock.lock();
    };
    if (is("read", 1)) {
        const std::string value = store.read(kSettingsApp, kSettingsSection, argv[2]);
        std::fwrite(value.data(), 1, value.size(), stdout);
        return 0;
    }
    if (is("write", 2))
        return store.write(kSettingsApp, kSettingsSection, argv[2], argv[3]) ? 0 : 1;
    if (is("hammer", 3)) {
        bool ok = true;
        for (long i = std::atol(argv[3]); i <= std::atol(argv[4]); ++i) {
            ok = store.write(kSettingsApp, kSettingsSection, argv[2], std::to_string(i)) && ok;
        }
        return ok ? 0 : 1;
    }
    if (is("hammer-check", 3)) {
        long lost = 0;
        long failed = 0;
        std::string last;  // the value last written, as the store said
        for (long i = std::atol(argv[3]); i <= std::atol(argv[4]); ++i) {
            if (!last.empty() && store.read(kSettingsApp, kSettingsSection, argv[2]) != last)
                ++lost;
            const std::string value = std::to_string(i);
            if (store.write(kSettingsApp, kSettingsSection, argv[2], value)) {
                last = value;
            } else {
                ++failed;  // told to the user; the value before it stays
            }
            // A moment between writes, as a user's clicks leave: back to
            // back, one writer could keep the lock from the other for
            // longer than the store waits on a busy machine.
            QThread::usleep(1000);
        }
        std::printf("lost=%ld failed=%ld last=%s\n", lost, failed, last.c_str());
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "start") == 0) {
        // The program's own start-up on the real store and clock.
        MemoryWindow window;
        ui::QtClock clock;
        RecordingMessages messages;
        Calculator calculator(window, store, clock, messages);
        window.attach(calculator);
        window.load();
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "up") == 0) {
                window.clickUp();
            } else if (std::strcmp(argv[i], "down") == 0) {
                window.clickDown();
            } else if (std::strcmp(argv[i], "toggle") == 0) {
                window.clickTracking();
            } else {
                return 2;
            }
        }
        std::printf("position=%d tracking=%d fee=%s notices=%zu failures=%zu\n",
                    window.ratePosition(), window.trackingChecked() ? 1 : 0,
                    window.text(TextField::Ucret).c_str(), messages.notices.size(),
                    messages.failures.size());
        return 0;
    }
    if (is("hold-lock", 0)) {
        QLockFile lock(ui::QtSettingsStore::fileName(kSettingsApp) + QStringLiteral(".lock"));
        if (!takeLock(lock)) return 1;
        std::raise(SIGKILL);
    }
    if (is("hold-lock-stopped", 0)) {
        QLockFile lock(ui::QtSettingsStore::fileName(kSettingsApp) + QStringLiteral(".lock"));
        if (!takeLock(lock)) return 1;
        std::puts("locked");
        std::fflush(stdout);
        std::raise(SIGSTOP);
        return 0;
    }
    std::fputs("usage: see the comment at the top of settings_probe.cpp\n", stderr);
    return 2;
}
