#include "tarmuno/ui/qt_settings_store.hpp"

#include "utf8.hpp"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QLockFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>

namespace tarmuno::ui {
namespace {

QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else {
            out += c;
        }
    }
    return out;
}

QString unescaped(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar next = text[++i];
            out += next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Reads whatever can be salvaged: a damaged file gives the values of its
// well-formed lines, and the calculator repairs what it must.
bool readSettings(QIODevice& device, QSettings::SettingsMap& map) {
    const QString content = QString::fromUtf8(device.readAll());  // drops a BOM, replaces bad bytes
    QString section;
    for (QStringView line : QStringView(content).split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#')) continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            section = trimmed.sliced(1, trimmed.size() - 2).trimmed().toString();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) continue;
        const QString key = line.first(equals).trimmed().toString();
        if (key.isEmpty()) continue;
        const QString path = section.isEmpty() ? key : section + u'/' + key;
        map.insert(path, unescaped(line.sliced(equals + 1)));
    }
    return true;
}

bool writeSettings(QIODevice& device, const QSettings::SettingsMap& map) {
    QMap<QString, QStringList> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().lastIndexOf(u'/');
        const QString section = slash < 0 ? QString() : it.key().first(slash);
        const QString key = slash < 0 ? it.key() : it.key().sliced(slash + 1);
        sections[section] << key + u'=' + escaped(it.value().toString());
    }
    QString content;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        if (!content.isEmpty()) content += u'\n';
        if (!it.key().isEmpty()) content += QStringLiteral("[") + it.key() + QStringLiteral("]\n");
        for (const QString& line : it.value()) content += line + u'\n';
    }
    const QByteArray data = content.toUtf8();
    if (device.write(data) != data.size()) return false;
    // A full disk can surface only when the buffer is flushed. Failing here
    // makes QSettings discard the new file and keep the old one, instead of
    // putting an empty file in its place.
    if (auto* file = qobject_cast<QFileDevice*>(&device)) {
        if (!file->flush() || file->error() != QFileDevice::NoError) return false;
    }
    return true;
}

class Settings {
public:
    explicit Settings(std::string_view app)
        : settings_(QtSettingsStore::format(), QSettings::UserScope, fromUtf8(app), fromUtf8(app)) {
        // Per-user only: no system-wide files stand in for missing values.
        settings_.setFallbacksEnabled(false);
    }
    QSettings* operator->() { return &settings_; }

private:
    QSettings settings_;
};

// A writer killed between creating a lock file and filling it in leaves a
// lock that Qt cannot attribute to anyone, and so honours for 30 s: a start-up
// that hangs. That holds for the settings lock and for the "<lock>.rmlock"
// that Qt takes while it removes a stale one. A live writer fills its lock in
// at once, so an unreadable one that has stood for a second is abandoned; a
// younger one is watched until it is a second old. A live writer also holds a
// file lock on it, which removeStaleLockFile() respects.
void clearAbandonedLocks(const QString& settingsFile) {
    QStringList chain;
    for (QString path = settingsFile + QStringLiteral(".lock"); QFileInfo::exists(path);
         path += QStringLiteral(".rmlock")) {
        chain << path;
    }
    const QDeadlineTimer patience(1000);  // a file time in the future cannot hold us longer
    for (const QString& path : chain) {
        QLockFile lock(path);
        for (;;) {
            const QFileInfo info(path);
            if (!info.exists()) break;
            qint64 pid = 0;
            QString host;
            QString app;
            if (lock.getLockInfo(&pid, &host, &app)) break;  // Qt judges those itself
            if (info.lastModified().msecsTo(QDateTime::currentDateTime()) >= 1000 ||
                patience.hasExpired()) {
                lock.removeStaleLockFile();
                break;
            }
            QThread::msleep(20);
        }
    }
}

QString keyPath(std::string_view section, std::string_view key) {
    return fromUtf8(section) + u'/' + fromUtf8(key);
}

}  // namespace

QSettings::Format QtSettingsStore::format() {
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("conf"), readSettings, writeSettings);
    return registered;
}

std::string QtSettingsStore::read(std::string_view app, std::string_view section,
                                  std::string_view key) {
    Settings settings(app);
    return settings->value(keyPath(section, key)).toString().toStdString();
}

bool QtSettingsStore::write(std::string_view app, std::string_view section, std::string_view key,
                            std::string_view value) {
    Settings settings(app);
    if (settings->status() != QSettings::NoError) return false;
    clearAbandonedLocks(settings->fileName());
    // Rewriting what is already there would cost a synced file write at
    // every start-up for nothing.
    const QString path = keyPath(section, key);
    const QString text = fromUtf8(value);
    if (settings->contains(path) && settings->value(path).toString() == text) return true;
    settings->setValue(path, text);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

}  // namespace tarmuno::ui
