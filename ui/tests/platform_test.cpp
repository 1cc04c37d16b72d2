// The platform room on its own: the user's folders and the program's files
// in them, small-file reads, the one program per display, and the caret.
#include "tarmuno/ui/platform/caret_blink.hpp"
#include "tarmuno/ui/platform/files.hpp"
#include "tarmuno/ui/platform/modules.hpp"
#include "tarmuno/ui/platform/qt_platform.hpp"
#include "tarmuno/ui/platform/single_instance.hpp"
#include "tarmuno/ui/settings/qt_settings_store.hpp"
#include "tarmuno/ui/window_set/window_set.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using tarmuno::ui::SingleInstance;
using tarmuno::ui::SmallFile;
using tarmuno::ui::UserFolder;

namespace {

// It looks at the path with lstat, so a link is judged by its own mode and not by its target's.
// The mask 07777 keeps the set-id and sticky bits, so a comparison with 0700 fails if one of them
// is set. A path that can't be read gives -1, which matches no mode a test expects.
int modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0
               ? static_cast<int>(info.st_mode & 07777)
               : -1;
}

// A failed check in here is recorded but returns only from this helper, so the calling test goes
// on to its next line.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Sets an environment variable, or unsets it for a null value, until it goes.
class Variable {
public:
    // The old value is read before the new one is set, which holds because the members are
    // initialised in the order they are declared. Null and empty differ: QByteArray() unsets the
    // variable, while QByteArray("") sets it to nothing.
    Variable(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        set(value, !value.isNull());
    }
    // Guards on the same name may nest, as in displayKeys(): locals go in reverse order, so the
    // outermost puts back the first value last. A copy would restore a second time, hence none is
    // allowed.
    ~Variable() { set(old_, had_); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    void set(const QByteArray& value, bool present) {
        if (present) {
            qputenv(name_, value);
        } else {
            qunsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the guard; the callers pass literals or a
    // pointer to one.
    const char* name_;
    QByteArray old_;
    // Kept beside the old value because qgetenv() gives an empty array both for an unset variable
    // and for one set to nothing.
    bool had_;
};

// Sets the umask for as long as it lives. The mask belongs to the whole process, so without the
// restore a test's open mask would reach the tests after it.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

// How many timer events reach `widget` and its parts within `ms`.
int timersWithin(QWidget& widget, int ms) {
    // Installed on the application, the filter sees the events of every object in this thread, so
    // it has to pick. It counts the widget and its direct children, since a timer may belong to an
    // object the widget owns rather than to the widget itself.
    struct Counter : QObject {
        QWidget* widget = nullptr;
        int count = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Timer &&
                (watched == widget || watched->parent() == widget)) {
                ++count;
            }
            // False lets the event travel on; true would swallow the very timers that are being
            // counted.
            return false;
        }
    } counter;
    counter.widget = &widget;
    qApp->installEventFilter(&counter);
    // The wait runs the event loop, without which no timer event would be delivered.
    QTest::qWait(ms);
    qApp->removeEventFilter(&counter);
    return counter.count;
}

}  // namespace

class PlatformTest : public QObject {
    Q_OBJECT

private slots:
    void smallFilesAreReadOnlyWhenPlainAndShort_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        using S = SmallFile::Status;
        QTest::newRow("missing") << "missing" << QByteArray() << int(S::Absent);
        QTest::newRow("empty") << "file" << QByteArray() << int(S::Read);
        // The test reads with a limit of 8, so these eight bytes are just allowed and the nine of
        // the next row are too many.
        QTest::newRow("as long as allowed") << "file" << QByteArray("12345678") << int(S::Read);
        QTest::newRow("a byte too long") << "file" << QByteArray("123456789") << int(S::TooLong);
        QTest::newRow("a link to a file") << "link" << QByteArray("1\n") << int(S::Read);
        QTest::newRow("a folder") << "folder" << QByteArray() << int(S::NotReadable);
        // An ordinary blocking open for reading would wait here for a writer that never comes, so
        // a reader that opens without care hangs instead of failing.
        QTest::newRow("a FIFO nobody writes") << "fifo" << QByteArray() << int(S::NotReadable);
        QTest::newRow("a device") << "device" << QByteArray() << int(S::NotReadable);
        // The link itself exists, yet the answer is the same as for no file: what counts is what
        // the path leads to.
        QTest::newRow("a dangling link") << "dangling" << QByteArray() << int(S::Absent);
    }
    void smallFilesAreReadOnlyWhenPlainAndShort() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QTemporaryDir dir;
        QString path = dir.filePath("f");
        if (kind == "file") write(path, bytes);
        if (kind == "link") {
            write(dir.filePath("target"), bytes);
            QVERIFY(QFile::link(dir.filePath("target"), path));
        }
        if (kind == "dangling") QVERIFY(QFile::link(dir.filePath("nothing"), path));
        if (kind == "folder") QVERIFY(QDir(dir.path()).mkdir("f"));
        if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == "device") path = QStringLiteral("/dev/zero");

        const SmallFile read = tarmuno::ui::readSmallFile(path, 8);
        QCOMPARE(int(read.status), status);
        // Bytes come back only with the status Read. For the nine-byte row the result must be
        // empty, not the first eight bytes.
        QCOMPARE(read.bytes, status == int(SmallFile::Status::Read) ? bytes : QByteArray());
    }

    // A module is loaded only when nothing it maps lies past its end and
    // nothing in its place could block the load; the reason is named.
    void onlyAWholeModuleIsLoaded_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");  // a copy of this program cut to it; -1 whole
        QTest::addColumn<QString>("problem");
        QTest::newRow("whole") << "copy" << qint64(-1) << QString();
        QTest::newRow("cut to 100000 bytes") << "copy" << qint64(100000) << "eksik";
        QTest::newRow("cut inside its headers") << "copy" << qint64(40) << "eksik";
        QTest::newRow("empty") << "copy" << qint64(0) << "eksik";
        QTest::newRow("no ELF file") << "text" << qint64(-1) << "eksik";
        QTest::newRow("a FIFO nobody writes") << "fifo" << qint64(-1) << "not a regular file";
        QTest::newRow("a folder") << "folder" << qint64(-1) << "not a regular file";
        QTest::newRow("missing") << "missing" << qint64(-1) << "No such file";
    }
    void onlyAWholeModuleIsLoaded() {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath("m.so");
        if (kind == "copy") {
            QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), path));
            QVERIFY(QFileInfo(path).size() > 100000);
            if (size >= 0) QVERIFY(QFile::resize(path, size));
        }
        if (kind == "text") write(path, QByteArray(4096, 'x'));
        if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == "folder") QVERIFY(QDir(dir.path()).mkdir("m.so"));
        const std::string found = tarmuno::ui::moduleProblem(QFile::encodeName(path).toStdString());
        if (problem.isEmpty()) {
            QCOMPARE(QString::fromStdString(found), QString());
        } else {
            QVERIFY2(QString::fromStdString(found).startsWith(path + ": ") &&
                         QString::fromStdString(found).contains(problem),
                     found.c_str());
        }
    }

    // Each missing folder on the way is the user's alone, whatever the
    // umask; one already there keeps its mode; a file in the way fails.
    void foldersAreMadePrivate() {
        // With no bits masked, a folder made with the common mode 0777 would really get 0777, so
        // 0700 can only come from the code under test.
        const Umask open(0);
        QTemporaryDir dir;
        // QTemporaryDir makes its folder 0700, which would hide a wrongful tightening. The mode
        // becomes 0705 (owner 4+2+1, group 0, others 4+1), and it must still be that afterwards.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
        QVERIFY(tarmuno::ui::makePrivateFolders(dir.path() + "/a/b/c"));
        QCOMPARE(modeOf(dir.path()), 0705);
        for (const char* made : {"/a", "/a/b", "/a/b/c"}) QCOMPARE(modeOf(dir.path() + made), 0700);
        QVERIFY(tarmuno::ui::makePrivateFolders(dir.path() + "/a/b/c"));

        write(dir.filePath("file"), "x");
        // Cleared first, so that an ENOTDIR left by an earlier call can't pass for this one's.
        errno = 0;
        QVERIFY(!tarmuno::ui::makePrivateFolders(dir.path() + "/file"));
        QCOMPARE(errno, ENOTDIR);
        QVERIFY(!tarmuno::ui::makePrivateFolders(dir.path() + "/file/below"));
    }

    // Under umask 000 the settings folder and file, and the state folder
    // and the windows' record, are the user's alone, as the ledger is.
    void theProgramsFilesArePrivateUnderAnOpenUmask() {
        const Umask open(0);
        QTemporaryDir dir;
        const Variable config("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        const Variable state("XDG_STATE_HOME", (dir.path() + "/state").toUtf8());

        tarmuno::ui::QtSettingsStore store;
        QVERIFY(store.write("Tarmuno", "Genel", "Takip", "1"));  // made whole
        QCOMPARE(modeOf(dir.path() + "/config"), 0700);
        QCOMPARE(modeOf(dir.path() + "/config/Tarmuno"), 0700);
        QCOMPARE(modeOf(dir.path() + "/config/Tarmuno/Tarmuno.conf"), 0600);
        // A file that is already there could simply keep its 0600. Removing it makes the second
        // write create the file anew, so that its mode is tested again.
        QVERIFY(QFile::remove(dir.path() + "/config/Tarmuno/Tarmuno.conf"));
        write(dir.path() + "/config/Tarmuno/Tarmuno.conf.lock", "");  // the locked way
        QVERIFY(QFile::remove(dir.path() + "/config/Tarmuno/Tarmuno.conf.lock"));
        QVERIFY(store.write("Tarmuno", "Genel", "Takip", "0"));
        QCOMPARE(modeOf(dir.path() + "/config/Tarmuno/Tarmuno.conf"), 0600);

        // The store and the clock are declared before the windows built from them, so they are
        // destroyed after them.
        tarmuno::ui::QtClock clock;
        tarmuno::ui::WindowSet windows(tarmuno::ui::WindowSet::qtWindows(store, clock),
                                       tarmuno::ui::WindowSet::stateFileName());
        QVERIFY(windows.openRemembered());
        QVERIFY(windows.open(windows.window(1)));
        const QString record = dir.path() + "/state/Tarmuno/pencereler";
        // The record is waited for with events running, because it need not be on disk when open()
        // returns.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(record); }));
        QCOMPARE(modeOf(dir.path() + "/state"), 0700);
        QCOMPARE(modeOf(dir.path() + "/state/Tarmuno"), 0700);
        QCOMPARE(modeOf(record), 0600);
    }

    void userFolders_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QByteArray>("xdg");  // null: unset
        QTest::addColumn<QString>("folder");  // <account>: the account's home folder
        const int config = int(UserFolder::Config), data = int(UserFolder::Data),
                  state = int(UserFolder::State);
        // The doubled and the trailing slash must both go: "/x//y/" becomes "/x/y". A relative
        // value, two rows down, is ignored as if it were unset.
        QTest::newRow("config, absolute") << config << QByteArray("/h") << QByteArray("/x//y/")
                                          << "/x/y";
        QTest::newRow("config, unset") << config << QByteArray("/h") << QByteArray() << "/h/.config";
        QTest::newRow("config, relative") << config << QByteArray("/h") << QByteArray("x")
                                          << "/h/.config";
        QTest::newRow("data, unset") << data << QByteArray("/h/") << QByteArray()
                                     << "/h/.local/share";
        // Set but empty, unlike the null of the row above, and the same folder is expected for
        // both.
        QTest::newRow("data, empty") << data << QByteArray("/h") << QByteArray("")
                                     << "/h/.local/share";
        QTest::newRow("state, absolute") << state << QByteArray("/h") << QByteArray("/s") << "/s";
        QTest::newRow("state, relative") << state << QByteArray("/h") << QByteArray("s")
                                         << "/h/.local/state";
        // A HOME that is relative or unset is passed over for the home folder in the account
        // database.
        QTest::newRow("HOME relative") << state << QByteArray("h") << QByteArray()
                                       << "<account>/.local/state";
        QTest::newRow("HOME unset") << config << QByteArray() << QByteArray()
                                    << "<account>/.config";
    }
    void userFolders() {
        QFETCH(int, kind);
        QFETCH(QByteArray, home);
        QFETCH(QByteArray, xdg);
        QFETCH(QString, folder);
        const char* variable = kind == int(UserFolder::Config) ? "XDG_CONFIG_HOME"
                               : kind == int(UserFolder::Data) ? "XDG_DATA_HOME"
                                                               : "XDG_STATE_HOME";
        const Variable homeVariable("HOME", home);
        const Variable xdgVariable(variable, xdg);
        const passwd* account = ::getpwuid(::geteuid());
        QVERIFY(account != nullptr);
        // That folder differs from machine to machine, so the expected path is filled in here. It
        // is cleaned because an entry such as "/h/" would otherwise give "/h//.config". Rows
        // without the marker stay as they are.
        folder.replace("<account>", QDir::cleanPath(QFile::decodeName(account->pw_dir)));
        QCOMPARE(tarmuno::ui::userFolder(UserFolder(kind)), folder);
    }

    // Each way of naming one display is the same display; another number,
    // host or platform is another.
    void displayKeys() {
        const Variable display("DISPLAY", ":0");
        // Unset, so that the Wayland key below shows which name is assumed when none is given.
        const Variable wayland("WAYLAND_DISPLAY", QByteArray());
        // With no name passed, the key comes from DISPLAY, here ":0"; the loop then checks that
        // spelling it out gives the same.
        const QString zero = SingleInstance::displayKey("xcb", std::nullopt);
        for (const char* same : {":0", ":0.0", ":0.1", "unix:0"}) {
            QCOMPARE(SingleInstance::displayKey("xcb", QString::fromLatin1(same)), zero);
        }
        // The list grows with each new key, so every later one is compared with all those before
        // it and not just with display zero.
        QStringList others{zero};
        for (const char* other : {":1", "host:0", "other:0"}) {
            const QString key = SingleInstance::displayKey("xcb", QString::fromLatin1(other));
            QVERIFY2(!others.contains(key), other);
            others << key;
        }
        // The last key added is that of "other:0", so this shows that the screen number is dropped
        // for a remote host too.
        QCOMPARE(SingleInstance::displayKey("xcb", QStringLiteral("other:0.1")), others.last());
        const QString waylandZero = SingleInstance::displayKey("wayland", std::nullopt);
        QVERIFY(!others.contains(waylandZero));
        {
            // The guard lives only in this block. After it WAYLAND_DISPLAY is unset again.
            const Variable named("WAYLAND_DISPLAY", "wayland-0");
            QCOMPARE(SingleInstance::displayKey("wayland-egl", std::nullopt), waylandZero);
        }
        const Variable another("WAYLAND_DISPLAY", "wayland-1");
        QVERIFY(SingleInstance::displayKey("wayland", std::nullopt) != waylandZero);
        QVERIFY(SingleInstance::displayKey("offscreen", std::nullopt) != zero);
    }

    // The runtime folder only when it is the user's and closed to others.
    void theLockLivesInAPrivateFolder_data() {
        QTest::addColumn<QString>("runtime");  // {dir}: a fresh folder; null: unset
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("taken");
        QTest::newRow("private") << "{dir}" << 0700 << true;
        QTest::newRow("open to the group") << "{dir}" << 0750 << false;
        QTest::newRow("open to all") << "{dir}" << 0777 << false;
        QTest::newRow("a link to a private folder") << "{link}" << 0700 << false;
        QTest::newRow("relative") << "runtime" << 0700 << false;
        QTest::newRow("a file, private") << "{file}" << 0700 << false;
        QTest::newRow("another user's") << "{other}" << 0700 << false;
        QTest::newRow("unset") << QString() << 0700 << false;
    }
    void theLockLivesInAPrivateFolder() {
        QFETCH(QString, runtime);
        QFETCH(int, mode);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        const QString folder = dir.filePath("runtime");
        QVERIFY(QDir(dir.path()).mkdir("runtime"));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), static_cast<mode_t>(mode)), 0);
        QVERIFY(QFile::link(folder, dir.filePath("link")));
        QFile file(dir.filePath("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(::chmod(QFile::encodeName(file.fileName()).constData(), static_cast<mode_t>(mode)),
                 0);
        if (runtime == "{other}") {
            if (::geteuid() != 0) QSKIP("needs root: a folder of another user's");
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        runtime.replace("{dir}", folder)
            .replace("{link}", dir.filePath("link"))
            .replace("{file}", file.fileName())
            .replace("{other}", folder);
        const Variable variable("XDG_RUNTIME_DIR",
                                runtime.isNull() ? QByteArray() : runtime.toUtf8());

        const QString chosen = SingleInstance::privateFolder();
        if (taken) {
            QCOMPARE(chosen, folder);
        } else {
            QCOMPARE(chosen, QStringLiteral("/tmp/tarmuno-%1").arg(::geteuid()));
            QCOMPARE(modeOf(chosen) & 077, 0);
        }
    }

    // A start that finds the lock free runs, whatever an earlier one left
    // there; a later start hands over and the first is asked forward; a
    // holder that never answers is said to be so, after the wait.
    void aLaterStartHandsOver() {
        const Umask open(0);  // the lock and the socket are the user's alone all the same
        QTemporaryDir dir;
        // This must be the name that SingleInstance builds from the folder and the key, since the
        // test plants a file there and later checks its mode.
        const QString socket = dir.filePath("tarmuno-x11-7");
        {
            // A socket file nobody listens on, as a killed program leaves it.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, QFile::encodeName(socket).constData());
            // bind() creates the file and close() leaves it behind. A new bind() to the same path
            // fails while it exists, so the first claim has to get past it.
            QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
        }
        SingleInstance first(dir.path(), "x11-7");
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QCOMPARE(first.claim(), SingleInstance::Claim::First);
        QCOMPARE(modeOf(socket), 0600);
        QCOMPARE(modeOf(socket + ".lock"), 0600);

        // -1 means that the thread has no answer yet.
        std::atomic<int> claim{-1};
        // The claim blocks its caller while it waits for an answer. On a thread of its own it
        // leaves this one free to run the events of the first instance, which qWaitFor() does.
        std::thread later([&] {
            SingleInstance second(dir.path(), "x11-7");
            claim = int(second.claim(5000));
        });
        // The wait is longer than the claim's 5000 ms, so a claim that times out still ends in
        // time to be reported by its result.
        QVERIFY(QTest::qWaitFor([&] { return claim != -1; }, 6000));
        later.join();
        QCOMPARE(claim.load(), int(SingleInstance::Claim::HandedOver));
        QCOMPARE(asked.size(), 1);

        // Another display is another program.
        SingleInstance elsewhere(dir.path(), "x11-8");
        QCOMPARE(elsewhere.claim(), SingleInstance::Claim::First);
        QCOMPARE(asked.size(), 1);

        // On its way out the first takes no more hand-overs.
        first.stopListening();
        // Only the socket is gone. The first instance still lives and holds the lock, so the next
        // claim can neither become First nor hand over, and after its 300 ms it gives Unreachable.
        QVERIFY(!QFile::exists(socket));
        SingleInstance whileEnding(dir.path(), "x11-7");
        QCOMPARE(whileEnding.claim(300), SingleInstance::Claim::Unreachable);
        QCOMPARE(asked.size(), 1);
    }

    // A holder that takes the connection and never answers is not one that
    // was handed over to: the later start says it cannot reach it, once its
    // wait is over.
    void aHolderThatNeverAnswersIsUnreachable() {
        QTemporaryDir dir;
        const QByteArray socket = QFile::encodeName(dir.filePath("tarmuno-x11-7"));
        const int lock = ::open(socket + ".lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0);
        const int holder = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.constData());
        QCOMPARE(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(holder, 8), 0);  // connections wait in its queue, never read
        SingleInstance later(dir.path(), "x11-7");
        QCOMPARE(later.claim(300), SingleInstance::Claim::Unreachable);
        ::close(holder);
        ::close(lock);
    }

    // Plain names (letters, digits, '-', '.', '_') name the socket as they
    // are; any other character, or a name too long for a socket, gets a name
    // of its own, so two displays that differ only there never meet.
    void eachDisplayHasASocketOfItsOwn() {
        QTemporaryDir dir;
        std::vector<std::unique_ptr<SingleInstance>> kept;  // each holds its name
        const auto socketOf = [&](const QString& key) {
            const QStringList before = QDir(dir.path()).entryList({"tarmuno-*"}, QDir::System);
            auto instance = std::make_unique<SingleInstance>(dir.path(), key);
            if (instance->claim() != SingleInstance::Claim::First) return QString("<not first>");
            QStringList made = QDir(dir.path()).entryList({"tarmuno-*"}, QDir::System);
            for (const QString& name : before) made.removeAll(name);
            made.removeIf([](const QString& name) { return name.endsWith(".lock"); });
            kept.push_back(std::move(instance));
            return made.value(0);
        };
        const QString plain = QStringLiteral("x11-host.example_1-0");
        QCOMPARE(socketOf(plain), "tarmuno-" + plain);
        QStringList names;
        for (const QString& key :
             {QStringLiteral("x11-ä-0"), QStringLiteral("x11-_-0"), QStringLiteral("x11-:-0"),
              QString(60, u'w'), QString(61, u'w')}) {
            const QString name = socketOf(key);
            QVERIFY2(!names.contains(name) && name.startsWith("tarmuno-"), qPrintable(name));
            QVERIFY2(name.size() <= 8 + 48, qPrintable(name));
            names << name;
        }
        QCOMPARE(names[1], QStringLiteral("tarmuno-x11-_-0"));  // plain, as it is
    }

    // Only the program's own user is heard: root, which can reach into the
    // private folder, is dropped unanswered like any stranger.
    void anotherUserIsNotHeard() {
        if (::geteuid() != 0) QSKIP("needs root: a start as another user");
        QTemporaryDir dir;
        QCOMPARE(::chown(QFile::encodeName(dir.path()).constData(), 65534, 65534), 0);
        // Only this thread is the other user (the kernel keeps credentials a
        // thread): the holder, its socket and its checks are that user's.
        QCOMPARE(::syscall(SYS_setresuid, -1, 65534, -1), 0L);
        auto first = std::make_unique<SingleInstance>(dir.path(), "x11-7");
        QSignalSpy asked(first.get(), &SingleInstance::activationRequested);
        const SingleInstance::Claim claimed = first->claim();
        std::atomic<int> claim{-1};
        std::thread root([&] {
            // A thread starts as its maker is: this one is root again.
            if (::syscall(SYS_setresuid, -1, 0, -1) != 0) return;
            SingleInstance second(dir.path(), "x11-7");
            claim = int(second.claim(300));
        });
        const bool ended = QTest::qWaitFor([&] { return claim != -1; }, 5000);
        root.join();
        first.reset();
        QCOMPARE(::syscall(SYS_setresuid, -1, 0, -1), 0L);
        QCOMPARE(claimed, SingleInstance::Claim::First);
        QVERIFY(ended);
        QCOMPARE(claim.load(), int(SingleInstance::Claim::Unreachable));
        QCOMPARE(asked.size(), 0);
    }

    // Only the one request is taken; anything else is dropped unanswered.
    void aStrangerIsNotHeard() {
        QTemporaryDir dir;
        SingleInstance first(dir.path(), "x11-7");
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QCOMPARE(first.claim(), SingleInstance::Claim::First);
        const QByteArray path = QFile::encodeName(dir.filePath("tarmuno-x11-7"));
        // One is a short line with the wrong words, the other 200 bytes with no line end.
        for (const QByteArray& said : {QByteArray("hello\n"), QByteArray(200, 'x')}) {
            std::atomic<bool> done{false};
            // Written by the client thread and read here only after join(), so it needs no lock.
            QByteArray heard;
            std::thread client([&] {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strcpy(address.sun_path, path.constData());
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                    0) {
                    // The other end may hang up while the bytes are still being sent. MSG_NOSIGNAL
                    // turns that into an error instead of a SIGPIPE that would end the test
                    // program, and the result is dropped because either outcome will do.
                    static_cast<void>(::send(fd, said.constData(),
                                             static_cast<std::size_t>(said.size()), MSG_NOSIGNAL));
                    char bytes[16];
                    // The loop ends only when the connection is closed or broken. So the wait
                    // below also proves that the stranger was dropped: a connection kept open
                    // would use up the 5000 ms.
                    ssize_t got = 0;
                    while ((got = ::recv(fd, bytes, sizeof bytes, 0)) > 0) heard.append(bytes, got);
                }
                ::close(fd);
                done = true;
            });
            QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 5000));
            client.join();
            QCOMPARE(heard, QByteArray());
        }
        QCOMPARE(asked.size(), 0);
    }

    // No folder, or one too deep for a socket's name: the program runs on
    // its own, and takes no lock that a later start would wait on in vain.
    void noPlaceToMeetRunsAlone() {
        SingleInstance alone(QString(), "x11-0");
        QCOMPARE(alone.claim(), SingleInstance::Claim::Alone);
        QTemporaryDir dir;
        // The 100 letters and "/tarmuno-x11-0" make 114 characters even without the folder above
        // them, more than the 108 bytes of a socket path on Linux. As a folder name 100 letters
        // are still allowed.
        const QString deep = dir.filePath(QString(100, u'd'));
        QVERIFY(QDir().mkpath(deep));
        SingleInstance first(deep, "x11-0");
        QCOMPARE(first.claim(), SingleInstance::Claim::Alone);
        // The first is still alive here. Had it kept a lock in this folder, the second would find
        // it taken and could not answer Alone.
        SingleInstance second(deep, "x11-0");
        QCOMPARE(second.claim(300), SingleInstance::Claim::Alone);
    }

    // Wherever the hand-over socket cannot be made, the ledger's lock still
    // lets one program alone write the ledger: a second program, in a process
    // of its own, finds it taken until the first has gone.
    void theLedgersLockDecidesWhereNoSocketCanBeMade_data() {
        QTest::addColumn<QString>("place");
        for (const char* place : {"no private folder", "a folder at the socket path",
                                  "the lock a link", "the lock a FIFO", "the lock a folder",
                                  "the folder read-only", "too long a path"}) {
            QTest::newRow(place) << place;
        }
    }
    void theLedgersLockDecidesWhereNoSocketCanBeMade() {
        QFETCH(QString, place);
        QTemporaryDir dir;
        const Variable data("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        QString folder = dir.filePath("runtime");
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        const QByteArray socket = QFile::encodeName(folder + "/tarmuno-x11-7");
        if (place == "no private folder") folder.clear();
        if (place == "a folder at the socket path") QCOMPARE(::mkdir(socket.constData(), 0700), 0);
        if (place == "the lock a link") QVERIFY(QFile::link(dir.filePath("elsewhere"), socket + ".lock"));
        if (place == "the lock a FIFO") QCOMPARE(::mkfifo(socket + ".lock", 0600), 0);
        if (place == "the lock a folder") QCOMPARE(::mkdir(socket + ".lock", 0700), 0);
        if (place == "the folder read-only") QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        if (place == "too long a path") {
            folder = dir.filePath(QString(100, u'd'));
            QVERIFY(QDir().mkpath(folder));
        }
        const auto second = [&] {
            QProcess probe;
            probe.start(LEDGER_PROBE, {"hold-ledger"});
            if (!probe.waitForStarted() || !probe.waitForReadyRead(10000)) return QByteArray("<no answer>");
            const QByteArray said = probe.readLine().trimmed();
            probe.closeWriteChannel();
            probe.waitForFinished(10000);
            return said;
        };
        {
            SingleInstance first(folder, "x11-7");
            QVERIFY(first.claim(300) != SingleInstance::Claim::HandedOver);
            QCOMPARE(first.holdLedger(SingleInstance::ledgerLockFile()),
                     SingleInstance::LedgerClaim::Held);
            QCOMPARE(modeOf(dir.filePath("data/Tarmuno/defter.kilit")), 0600);
            QCOMPARE(second(), QByteArray("taken"));
        }
        QCOMPARE(second(), QByteArray("held"));  // the first has gone
        ::chmod(QFile::encodeName(dir.filePath("runtime")).constData(), 0700);
    }

    // A lock that is no plain file of the user's tells nothing of who writes:
    // it is said so, and left where it is.
    void aLedgerLockThatIsNoFileIsRefused() {
        QTemporaryDir dir;
        const Variable data("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        QVERIFY(QDir().mkpath(dir.filePath("data/Tarmuno")));
        const QString lock = SingleInstance::ledgerLockFile();
        QCOMPARE(lock, dir.filePath("data/Tarmuno/defter.kilit"));
        const QByteArray native = QFile::encodeName(lock);
        for (int shape = 0; shape < 3; ++shape) {
            if (shape == 0) QVERIFY(QFile::link(dir.filePath("elsewhere"), lock));
            if (shape == 1) QCOMPARE(::mkfifo(native.constData(), 0600), 0);
            if (shape == 2) QCOMPARE(::mkdir(native.constData(), 0700), 0);
            SingleInstance instance(QString(), "x11-7");
            QCOMPARE(instance.holdLedger(lock, 100), SingleInstance::LedgerClaim::Unusable);
            QVERIFY(!QFile::exists(dir.filePath("elsewhere")));
            QCOMPARE(::unlink(native.constData()) == 0 || ::rmdir(native.constData()) == 0, true);
        }
    }

    // The caret blinks after a key or click and stops a while later,
    // app-wide, with the field still focused; the next key starts it again.
    void theCaretStopsBlinkingWhenNothingHappens() {
        const int flash = QApplication::cursorFlashTime();
        // A flash time of 0 means that carets don't blink at all, and every wait below is measured
        // in flashes.
        QVERIFY2(flash >= 200, "the platform lets no caret blink");
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QVERIFY(field->hasFocus());
        // Without this count the zero found later would prove nothing. A flash is one full on and
        // off, so two of them hold about four timer events; asking for two leaves room for a slow
        // machine.
        QVERIFY2(timersWithin(*field, flash * 2) >= 2, "the caret does not blink to begin with");

        // The limit is two flashes. With a flash of 1000 ms the time must be unchanged after 1000
        // ms, and be 0 at the latest 4000 ms after that.
        const tarmuno::ui::CaretBlinkLimit limit(flash * 2);
        QTest::qWait(flash);
        QCOMPARE(QApplication::cursorFlashTime(), flash);
        QVERIFY(QTest::qWaitFor([] { return QApplication::cursorFlashTime() == 0; }, flash * 4));
        // Setting the flash time to 0 is not enough on its own: a caret that is already blinking
        // must lose its timer too.
        QCOMPARE(timersWithin(*field, flash * 2), 0);
        QVERIFY(field->hasFocus());

        QTest::keyClick(field, Qt::Key_1);
        QCOMPARE(QApplication::cursorFlashTime(), flash);
        QVERIFY(timersWithin(*field, flash) >= 1);
        QTest::mouseClick(field, Qt::LeftButton);  // a click keeps it blinking too
        // One flash has passed since the key, and these one and a half make 2.5, past the limit of
        // 2. The count therefore runs beyond the moment when the key alone would have stopped the
        // caret.
        QVERIFY(timersWithin(*field, flash + flash / 2) >= 2);
        QVERIFY(QTest::qWaitFor([] { return QApplication::cursorFlashTime() == 0; }, flash * 4));
        QCOMPARE(timersWithin(*field, flash * 2), 0);
    }
};

// The macro makes the QApplication that the event filter and the caret test rely on. The include
// after it is needed because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(PlatformTest)
#include "platform_test.moc"
