#include "tarmuno/ui/platform/startup.hpp"

#include "tarmuno/ui/platform/display.hpp"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>

namespace tarmuno::ui {

namespace {

// Keys named as the clerk reads them on the keyboard: Qt's Turkish calls
// Return "Dönüş" and Enter "Giriş", so menus would offer "Ctrl+Dönüş", and
// from Qt 6.8 on Ctrl "Kontrol".
class KeyNames final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        static_cast<void>(disambiguation);
        static_cast<void>(n);
        if (qstrcmp(context, "QShortcut") != 0) return {};
        if (qstrcmp(source, "Return") == 0 || qstrcmp(source, "Enter") == 0) {
            return QStringLiteral("Enter");
        }
        for (const char* printed : {"Ctrl", "Shift", "Alt"}) {
            if (qstrcmp(source, printed) == 0) return QString::fromLatin1(printed);
        }
        return {};
    }
};

}  // namespace

bool installQtTurkish(QCoreApplication& app, const QString& folder) {
    auto* translator = new QTranslator(&app);
    const QString where =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!translator->load(QStringLiteral("qtbase_tr"), where) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    // Asked before Qt's own, as the last one installed is.
    QCoreApplication::installTranslator(new KeyNames(&app));
    return true;
}

namespace {

// The handler in place before the filter; once set, it also marks the filter as installed.
QtMessageHandler beforeQuiet = nullptr;

void withoutRuntimeFolderWarning(QtMsgType type, const QMessageLogContext& context,
                                 const QString& message) {
    // Qt then uses a folder of the user's own under /tmp, as it should; a
    // root shell or a bare session has no XDG_RUNTIME_DIR, and nothing is wrong.
    if (type == QtWarningMsg &&
        message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
        return;
    }
    if (beforeQuiet) {
        beforeQuiet(type, context, message);
    }
}

}  // namespace

void quietRuntimeFolderWarning() {
    // A second install would return the filter itself as the earlier handler, and a forwarded
    // message would then call it without end.
    if (!beforeQuiet) beforeQuiet = qInstallMessageHandler(withoutRuntimeFolderWarning);
}

namespace {

// Qt's own options, handled by the application object; known here so that
// they are not taken for mistakes.
const char* const kQtValueOptions[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "style",           "stylesheet",         "display"};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Every message comes as one line, Turkish then English, as the program's
// other messages do; --help follows the same rule.
QString both(const QString& turkish, const QString& english) {
    return turkish + QStringLiteral(" / ") + english;
}

QString helpText(const QString& program) {
    const auto line = [](const char* option, const QString& turkish, const QString& english) {
        // The English half on a line of its own, under the Turkish one, to
        // stay within 80 columns.
        return QStringLiteral("  %1%2\n%3/ %4\n")
            .arg(QString::fromLatin1(option), -23)
            .arg(turkish, QString(25, QLatin1Char(' ')), english);
    };
    return QStringLiteral(
               "Kullanım / Usage: %1 [--ledger [YYYY-AA-GG] | --z-raporu [N]] [--salon] |\n"
               "       --fiyat BAŞLANGIÇ ÇIKIŞ [--sinif AD] |\n"
               "       --yeniden-hesapla [YYYY-AA-GG] | --tarife-yukle DOSYA]\n\n")
               .arg(program) +
           QStringLiteral(
               "Süreli bir kalışın ücretini saat ücretine göre hesaplar.\n"
               "/ Prices a timed stay at an hourly rate.\n\n"
               "Seçenekler / Options:\n") +
           line("-h, --help", QStringLiteral("Bu yardımı yazar."),
                QStringLiteral("Prints this help.")) +
           line("-v, --version", QStringLiteral("Sürümü yazar."),
                QStringLiteral("Prints the version.")) +
           line("--ledger [YYYY-AA-GG]",
                QStringLiteral("Bugünün ya da o günün kalışlarını CSV olarak yazar."),
                QStringLiteral("Prints today's stays, or that day's, as CSV.")) +
           line("--z-raporu [N]", QStringLiteral("Son Z raporunu ya da N numaralısını yazar."),
                QStringLiteral("Prints the last Z report, or report N.")) +
           line("--salon",
                QStringLiteral("Salonun tüm kasalarının günü (--z-raporu ile bir tarih alır)."),
                QStringLiteral("The whole hall's day (--z-raporu then takes a date).")) +
           line("--fiyat BAŞ ÇIKIŞ",
                QStringLiteral("\"YYYY-AA-GG SS:DD\" iki anın kalışını yürürlükteki "
                               "tarifeyle fiyatlar."),
                QStringLiteral("Prices the stay between two moments by the tariff in force.")) +
           line("--sinif AD", QStringLiteral("--fiyat için masa sınıfı."),
                QStringLiteral("The table class for --fiyat.")) +
           line("--yeniden-hesapla [G]",
                QStringLiteral("Günün hesaplarını kendi tarife sürümleriyle yeniden hesaplar."),
                QStringLiteral("Prices the day's bills again, each by its own version.")) +
           line("--tarife-yukle DOSYA",
                QStringLiteral("Tarife dosyasını yeni sürüm olarak yürürlüğe koyar."),
                QStringLiteral("Publishes a tariff file and puts it in force."));
}

// The first argument that names one of `names`, as the user typed it
// (dashes kept, a value after `=` dropped); empty when none does.
QString typedOption(const QStringList& arguments, const QStringList& names) {
    // Index 0 is the program's name, so the search starts at 1. A bare -- ends the options; what
    // follows it is positional even with a dash in front.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("--")) break;
        if (!argument.startsWith(QLatin1Char('-'))) continue;
        // For --version=1 this gives --version, which matches the name version without its two
        // dashes; -h loses one dash and matches h.
        const QString typed = argument.section(QLatin1Char('='), 0, 0);
        if (names.contains(typed.mid(typed.startsWith(QStringLiteral("--")) ? 2 : 1))) return typed;
    }
    return QString();
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption ledger(QStringLiteral("ledger"));
    const QCommandLineOption shiftReport(QStringLiteral("z-raporu"));
    const QCommandLineOption hall(QStringLiteral("salon"));
    parser.addOption(hall);
    const QCommandLineOption price(QStringLiteral("fiyat"));
    const QCommandLineOption priceClass(QStringLiteral("sinif"), QString(), QStringLiteral("ad"));
    const QCommandLineOption recompute(QStringLiteral("yeniden-hesapla"));
    const QCommandLineOption loadTariff(QStringLiteral("tarife-yukle"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(ledger);
    parser.addOption(shiftReport);
    parser.addOption(price);
    parser.addOption(priceClass);
    parser.addOption(recompute);
    parser.addOption(loadTariff);
    for (const char* name : kQtValueOptions) {
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    }
    for (const char* name : kQtFlags)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));

    CommandLine result;
    const QString program =
        arguments.isEmpty() ? QStringLiteral("tarmuno") : QFileInfo(arguments.first()).fileName();
    const auto usageError = [&](const QString& turkish, const QString& english) {
        result.run = false;
        result.exitCode = 2;
        result.err = QStringLiteral("%1: %2\n%3\n")
                         .arg(program, both(turkish, english),
                              both(QStringLiteral("Seçenekler için: %1 --help").arg(program),
                                   QStringLiteral("for the options: %1 --help").arg(program)));
    };
    const QStringList flags{
        QStringLiteral("h"),           QStringLiteral("help"),   QStringLiteral("v"),
        QStringLiteral("version"),     QStringLiteral("ledger"), QStringLiteral("z-raporu"),
        QStringLiteral("salon"),       QStringLiteral("fiyat"),  QStringLiteral("yeniden-hesapla"),
        QStringLiteral("tarife-yukle")};
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().first();
            QString option = typedOption(arguments, {name});
            if (option.isEmpty()) option = name;
            usageError(QStringLiteral("bilinmeyen seçenek '%1'").arg(option),
                       QStringLiteral("unknown option '%1'").arg(option));
            return result;
        }
        // The parser's other two complaints: a value given to an option that
        // takes none (--version=1), or none after one that needs it.
        const QStringList withValue = arguments.filter(QStringLiteral("="));
        const QString flag = typedOption(
            withValue.isEmpty() ? QStringList() : QStringList{program} + withValue, flags);
        if (!flag.isEmpty()) {
            usageError(QStringLiteral("'%1' değer almaz").arg(flag),
                       QStringLiteral("'%1' takes no value").arg(flag));
        } else {
            const QString last = arguments.isEmpty() ? QString() : arguments.last();
            usageError(QStringLiteral("'%1' bir değer ister").arg(last),
                       QStringLiteral("'%1' needs a value").arg(last));
        }
        return result;
    }
    const QStringList positional = parser.positionalArguments();
    // Only --ledger (one day), --z-raporu (one number), --yeniden-hesapla
    // (one day), --tarife-yukle (one file) and --fiyat (two moments) take
    // arguments; anything beyond is named.
    const bool printsAndEnds = parser.isSet(help) || parser.isSet(version);
    const qsizetype allowed = printsAndEnds         ? 0
                              : parser.isSet(price) ? 2
                              : parser.isSet(ledger) || parser.isSet(shiftReport) ||
                                      parser.isSet(recompute) || parser.isSet(loadTariff)
                                  ? 1
                                  : 0;
    if (positional.size() > allowed) {
        const QString extra = positional[allowed];
        if (printsAndEnds) {
            const QString option = typedOption(
                arguments, parser.isSet(help)
                               ? QStringList{QStringLiteral("h"), QStringLiteral("help")}
                               : QStringList{QStringLiteral("v"), QStringLiteral("version")});
            usageError(QStringLiteral("'%1' argüman almaz: '%2'").arg(option, extra),
                       QStringLiteral("'%1' takes no argument: '%2'").arg(option, extra));
        } else {
            usageError(QStringLiteral("beklenmeyen argüman '%1'").arg(extra),
                       QStringLiteral("unexpected argument '%1'").arg(extra));
        }
        return result;
    }
    if (parser.isSet(help)) {
        result.run = false;
        result.out = helpText(program);
        return result;
    }
    if (parser.isSet(version)) {
        result.run = false;
        result.out = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                   QCoreApplication::applicationVersion());
        return result;
    }
    if (parser.isSet(hall) && !parser.isSet(ledger) && !parser.isSet(shiftReport)) {
        usageError(QStringLiteral("'--salon' yalnızca --ledger ya da --z-raporu ile kullanılır"),
                   QStringLiteral("'--salon' goes only with --ledger or --z-raporu"));
        return result;
    }
    result.hall = parser.isSet(hall);
    if (parser.isSet(ledger)) {
        result.run = false;
        result.ledger = true;
        if (!positional.isEmpty()) result.ledgerDay = positional.first();
        return result;
    }
    if (parser.isSet(shiftReport)) {
        result.run = false;
        result.shiftReport = true;
        if (!positional.isEmpty()) result.shiftReportNumber = positional.first();
        return result;
    }
    if (parser.isSet(price)) {
        if (positional.size() != 2) {
            usageError(QStringLiteral("'--fiyat' iki zaman ister: \"YYYY-AA-GG SS:DD\" "
                                      "\"YYYY-AA-GG SS:DD\""),
                       QStringLiteral("'--fiyat' needs two times"));
            return result;
        }
        result.run = false;
        result.price = true;
        result.priceFrom = positional[0];
        result.priceUntil = positional[1];
        if (parser.isSet(priceClass)) result.priceClass = parser.value(priceClass);
        return result;
    }
    if (parser.isSet(priceClass)) {
        usageError(QStringLiteral("'--sinif' yalnızca '--fiyat' ile"),
                   QStringLiteral("'--sinif' goes with '--fiyat' only"));
        return result;
    }
    if (parser.isSet(recompute)) {
        result.run = false;
        result.recompute = true;
        if (!positional.isEmpty()) result.recomputeDay = positional.first();
        return result;
    }
    if (parser.isSet(loadTariff)) {
        if (positional.size() != 1) {
            usageError(QStringLiteral("'--tarife-yukle' bir dosya ister"),
                       QStringLiteral("'--tarife-yukle' needs a file"));
            return result;
        }
        result.run = false;
        result.loadTariff = true;
        result.tariffFile = positional.first();
        return result;
    }
    if (parser.isSet(QStringLiteral("platform"))) {
        const QString value = parser.value(QStringLiteral("platform"));
        const QStringList installed =
            installedPlatforms(parser.value(QStringLiteral("platformpluginpath")));
        if (!namesInstalledPlatform(value, installed)) {
            const QString& names = value;
            const QString list = installed.join(QStringLiteral(", "));
            usageError(
                QStringLiteral("'%1' bir platform değil; kurulu olanlar: %2").arg(names, list),
                QStringLiteral("'%1' is not a platform; installed: %2").arg(names, list));
            return result;
        }
        result.platform = value;
    }
    if (parser.isSet(QStringLiteral("display"))) {
        result.display = parser.value(QStringLiteral("display"));
    }
    return result;
}

}  // namespace tarmuno::ui
