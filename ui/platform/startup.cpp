#include "tarmuno/ui/platform/startup.hpp"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace tarmuno::ui {

bool installQtTurkish(QCoreApplication& app, const QString& folder) {
    auto* translator = new QTranslator(&app);
    const QString where =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!translator->load(QStringLiteral("qtbase_tr"), where) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

namespace {

QString tr(const char* text) { return QCoreApplication::translate("QCommandLineParser", text); }

// Qt's own options, handled by the application object; known here so that
// they are not taken for mistakes.
const char* const kQtValueOptions[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "style",           "stylesheet",         "display"};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Süreli bir kalışın ücretini saat ücretine göre hesaplar."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  tr("Displays help on commandline options."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     tr("Displays version information."));
    const QCommandLineOption ledger(
        QStringLiteral("ledger"),
        QStringLiteral("Günün kalışlarını (ya da verilen YYYY-AA-GG gününün) CSV olarak yazar."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(ledger);
    parser.addPositionalArgument(QStringLiteral("[YYYY-AA-GG]"), QStringLiteral("--ledger için gün"));
    for (const char* name : kQtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    CommandLine result;
    const QString program =
        arguments.isEmpty() ? QStringLiteral("tarmuno") : QFileInfo(arguments.first()).fileName();
    const auto usageError = [&](const QString& message) {
        result.run = false;
        result.exitCode = 2;
        result.err = QStringLiteral("%1: %2\nSeçenekler için / for the options: %1 --help\n")
                         .arg(program, message);
    };
    if (!parser.parse(arguments)) {
        usageError(parser.errorText());
        return result;
    }
    if (parser.isSet(help)) {
        result.run = false;
        result.out = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.run = false;
        result.out = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                   QCoreApplication::applicationVersion());
        return result;
    }
    if (parser.isSet(ledger) && parser.positionalArguments().size() <= 1) {
        result.run = false;
        result.ledger = true;
        if (!parser.positionalArguments().isEmpty()) {
            result.ledgerDay = parser.positionalArguments().first();
        }
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        usageError(QStringLiteral("beklenmeyen argüman '%1' (unexpected argument)")
                       .arg(parser.positionalArguments().first()));
        return result;
    }
    if (parser.isSet(QStringLiteral("platform"))) {
        result.platform = parser.value(QStringLiteral("platform"));
    }
    if (parser.isSet(QStringLiteral("display"))) {
        result.display = parser.value(QStringLiteral("display"));
    }
    return result;
}

}  // namespace tarmuno::ui
