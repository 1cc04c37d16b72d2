// Shared by the ledger tests: plain SQL on a ledger file through a
// connection of the test's own, what a folder's files hold, and the built
// program or the probe run to their end without a display.
#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sqlite3.h>
#include <sys/stat.h>

namespace tarmuno::ui::testing {

// Every answer of plain SQL on the file, one line a row, '|' between columns.
inline QString query(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    QString answer;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                if (!answer.isEmpty()) answer += '\n';
                for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                    if (c > 0) answer += '|';
                    answer += QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
                }
            }
        } else {
            answer = QStringLiteral("<error: %1>").arg(sqlite3_errmsg(db));
        }
        sqlite3_finalize(statement);
    } else {
        answer = "<cannot open>";
    }
    sqlite3_close(db);
    return answer;
}

// A current ledger taken back to the third schema, as a program before
// tariffs left it; the older schemas' tests go on from there.
inline constexpr const char* kBackToThirdSchema =
    "DROP TABLE molalar; DROP TABLE tarifeler; DROP TABLE tarife_yururluk;"
    " ALTER TABLE kalislar DROP COLUMN tarife; ALTER TABLE kalislar DROP COLUMN sinif;"
    " PRAGMA user_version = 3;";

// Plain SQL on the file, as another program would write it.
inline bool exec(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    const bool done =
        sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
        sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!done) qWarning("%s: %s", qPrintable(sql), sqlite3_errmsg(db));
    sqlite3_close(db);
    return done;
}

// A regular file's contents, or what kind of thing stands there: a FIFO is
// never opened.
inline QByteArray digest(const QString& path) {
    struct stat info {};
    if (::lstat(path.toUtf8().constData(), &info) != 0) return "<none>";
    if (!S_ISREG(info.st_mode)) return QByteArray::number(info.st_mode & S_IFMT);
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

// Every file of the folder and what it holds.
inline QMap<QString, QByteArray> filesOf(const QString& folder) {
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        files[name] = digest(folder + "/" + name);
    }
    return files;
}

struct Run {
    int exitCode = -1;  // also when it crashed or hung
    QString out;
    QString err;
};

// `command` run to its end in `environment`, with no display to find and
// in a UTF-8 locale.
inline Run runWithoutDisplay(QStringList command, QProcessEnvironment environment) {
    environment.insert("LANG", "C.UTF-8");
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(command.takeFirst(), command);
    Run result;
    if (!process.waitForFinished(20000)) return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// What the probe, run as `command` in `environment`, printed; "<hung>"
// when it did not end within a minute.
inline QString probeSays(QStringList command, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(command.takeFirst(), command);
    if (!process.waitForFinished(60000)) return "<hung>";
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

}  // namespace tarmuno::ui::testing
