// Stock QSettings on a file of the store's format, in a process of its own
// so that its cache sees only what is on disk. Values travel hex-encoded
// (UTF-8), so any text survives the command line and the output.
//   qsettings_probe FILE write KEY HEX [KEY HEX]...  exits 1 when QSettings reports an error
//   qsettings_probe FILE read KEY...                 prints one line a key: the value's
//                                                    hex, "-" when there is none, or "!"
//                                                    when it is neither text nor bytes
//   qsettings_probe FILE dump                        prints "KEY=VALUE" for every key, both hex
#include <QCoreApplication>
#include <QSettings>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    QSettings settings(QString::fromLocal8Bit(argv[1]), QSettings::IniFormat);
    if (std::strcmp(argv[2], "write") == 0) {
        for (int i = 3; i + 1 < argc; i += 2) {
            settings.setValue(QString::fromUtf8(argv[i]),
                              QString::fromUtf8(QByteArray::fromHex(argv[i + 1])));
        }
        settings.sync();
        return settings.status() == QSettings::NoError ? 0 : 1;
    }
    if (std::strcmp(argv[2], "read") == 0) {
        for (int i = 3; i < argc; ++i) {
            const QString key = QString::fromUtf8(argv[i]);
            const QVariant value = settings.value(key);
            if (!settings.contains(key)) {
                std::puts("-");
            } else if (value.typeId() != QMetaType::QString &&
                       value.typeId() != QMetaType::QByteArray) {
                std::puts("!");
            } else {
                std::puts(value.toString().toUtf8().toHex().constData());
            }
        }
        return 0;
    }
    if (std::strcmp(argv[2], "dump") == 0) {
        for (const QString& key : settings.allKeys()) {
            std::printf("%s=%s\n", key.toUtf8().toHex().constData(),
                        settings.value(key).toString().toUtf8().toHex().constData());
        }
        return 0;
    }
    return 2;
}
