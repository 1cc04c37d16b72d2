// The settings file against stock QSettings, run in a process of its own:
// what either writes, the other reads the same; what QSettings reads from a
// hand-edited file, the store reads too; and a write by the store changes
// its own line and no other byte.
#include "tarmuno/conversions.hpp"
#include "test_support.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace tarmuno::ui;
using tarmuno::TryStrictNumber;

namespace {

// Ü is U+00DC and lies within Latin-1, so QSettings spells this key Saat%DCcreti, while a person
// editing the file may type it plainly. Both spellings name the same key, and many rows below mix
// them.
const QString kRate = QStringLiteral("SaatÜcreti");
// Plain ASCII, so this key has a single everyday spelling and serves as the neighbour that a write
// to another key must leave alone.
const QString kTracking = QStringLiteral("Takip");
// Letters past Latin-1, which QSettings spells as %UXXXX.
const QString kOther = QStringLiteral("İşaret ı");

}  // namespace

// The store runs inside this process, while stock QSettings runs in the program named by
// QSETTINGS_PROBE, and the two meet only through the file on disk. The _data slots supply rows,
// init() prepares a folder for each row, and the slots then write by one side and read by the
// other. Values cross to the probe and back as hex, so that line breaks, NUL and invalid bytes
// cannot upset the exchange.
class SettingsFormatTest : public QObject {
    Q_OBJECT

private:
    // Replaced by init() before each row, so no file carries over from one row to the next. The
    // store is not handed a path: the tests count on it and filePath() meaning the same file.
    std::unique_ptr<testing::SettingsFolder> settings_;
    // Built once with the test object and used for all rows, so whatever it keeps between calls
    // must not hide a file that was replaced underneath it.
    QtSettingsStore store_;

    // What stock QSettings reads for each key of section Genel; "<none>"
    // when it has none, "<no text>" when it reads a value of another kind.
    QStringList qtReads(const QStringList& keys) const {
        QStringList arguments = {settings_->filePath(), "read"};
        for (const QString& key : keys) arguments << "Genel/" + key;
        QProcess qt;
        // QSettings keeps parsed files in memory within a process. Starting a new process for each
        // question makes it read what is on disk now.
        qt.start(QStringLiteral(QSETTINGS_PROBE), arguments);
        // A failed probe gives one odd entry in place of the answers, so a caller that asks for
        // several keys must check the size before indexing.
        if (!qt.waitForFinished(10000) || qt.exitCode() != 0) return {"<probe failed>"};
        QStringList values;
        for (const QByteArray& line : qt.readAllStandardOutput().split('\n')) {
            // The output ends in a line break, so split() yields one last empty piece. An empty
            // value is an empty line too, so an empty piece ends the loop only once all keys are
            // answered: for one key with empty text the output "\n" splits in two, the first piece
            // is kept as the value and the second stops the loop.
            if (line.isEmpty() && values.size() == keys.size()) break;
            // Neither mark is a hex digit, so no encoded value can be mistaken for one.
            values << (line == "-"   ? QStringLiteral("<none>")
                       : line == "!" ? QStringLiteral("<no text>")
                                     : QString::fromUtf8(QByteArray::fromHex(line)));
        }
        return values;
    }
    // Keys are given with their section, as in "Genel/Takip", unlike in qtReads, which adds the
    // section itself. The values travel as hex because a program argument cannot hold a NUL.
    bool qtWrites(const QList<std::pair<QString, QString>>& entries) const {
        QDir().mkpath(settings_->path() + "/Tarmuno");
        QStringList arguments = {settings_->filePath(), "write"};
        for (const auto& [key, value] : entries) arguments << key << value.toUtf8().toHex();
        QProcess qt;
        qt.start(QStringLiteral(QSETTINGS_PROBE), arguments);
        // The exit status is checked as well, since the exit code of a crashed process means
        // nothing.
        return qt.waitForFinished(10000) && qt.exitStatus() == QProcess::NormalExit &&
               qt.exitCode() == 0;
    }
    // What the store reads where QSettings reads qt: the same text; nothing
    // for nothing; and where QSettings reads a value of another kind, a
    // text that no setting takes.
    static bool readsAsQt(const QString& ours, const QString& qt) {
        // The store's read returns a plain string, so a missing key shows as empty text. A key
        // that is present but empty has qt == "" and is compared on the last line instead.
        if (qt == "<none>") return ours.isEmpty();
        // For the line Takip=1, 2 QSettings reads a list, and the store's "1, 2" passes: it is not
        // empty and is no strict number. A store that returned just "1" would fail here, as a
        // damaged value would then pass for a real one.
        if (qt == "<no text>") return !ours.isEmpty() && !TryStrictNumber(ours.toStdString());
        return ours == qt;
    }
    // Key and value go through std::string as UTF-8 with their length, so a NUL inside a text
    // survives the trip.
    QString storeReads(const QString& key) {
        return QString::fromStdString(store_.read("Tarmuno", "Genel", key.toStdString()));
    }
    // Returns the store's own report of success. Whether the right text reached the file is for
    // the caller to check by reading it back.
    bool storeWrites(const QString& key, const QString& value) {
        return store_.write("Tarmuno", "Genel", key.toStdString(), value.toStdString());
    }

    // Everything stock QSettings reads from the file, but the given key.
    QStringList qtReadsAllBut(const QString& key) const {
        QProcess qt;
        qt.start(QStringLiteral(QSETTINGS_PROBE), {settings_->filePath(), "dump"});
        if (!qt.waitForFinished(10000) || qt.exitCode() != 0) return {"<probe failed>"};
        QStringList entries;
        for (const QByteArray& line : qt.readAllStandardOutput().split('\n')) {
            // Each entry is a hex name, '=' and a hex value. Hex has no '=' of its own, so the
            // first one is the separator even when the name or value contains that character. The
            // empty piece after the last line break has none and is skipped.
            const qsizetype equals = line.indexOf('=');
            if (equals < 0) continue;
            const QString name = QString::fromUtf8(QByteArray::fromHex(line.first(equals)));
            // The comparison is exact, so an entry such as genel/Takip counts as part of the rest
            // and has to survive a write to Genel/Takip.
            if (name == "Genel/" + key) continue;
            entries << name + " = " +
                           QString::fromUtf8(QByteArray::fromHex(line.sliced(equals + 1)));
        }
        return entries;
    }

    // Files made of the pieces that matter to the format, in random order.
    static QByteArray randomFile(QRandomGenerator& random) {
        // Pieces listed more than once, such as "=", "\n" and Takip, are drawn more often, which
        // makes real key lines likelier. Some are halves that change meaning with what follows:
        // "\\x4" before "1" becomes the escape \x41, and "%U" may end up with too few digits.
        static const QList<QByteArray> pieces = {"[Genel]",
                                                 "[Diğer]",
                                                 "[General]",
                                                 "[ Genel ]",
                                                 "[genel]",
                                                 "SaatÜcreti",
                                                 "Saat%DCcreti",
                                                 "Takip",
                                                 "Takip",
                                                 "=",
                                                 "=",
                                                 "=",
                                                 " ",
                                                 "\t",
                                                 "\n",
                                                 "\n",
                                                 "\n",
                                                 "\r\n",
                                                 "\r",
                                                 ";",
                                                 "\"",
                                                 "\\",
                                                 ",",
                                                 "0",
                                                 "1",
                                                 "50",
                                                 "@",
                                                 "@@",
                                                 "@String(",
                                                 ")",
                                                 "ü",
                                                 "\xff",
                                                 "#",
                                                 "%",
                                                 "%U",
                                                 "x",
                                                 "\\x4",
                                                 "\\n"};
        QByteArray file;
        // The upper bound is excluded, so a file has 4 to 39 pieces. The same holds for the index
        // below, which therefore stays within the list.
        const int count = static_cast<int>(random.bounded(4, 40));
        for (int i = 0; i < count; ++i)
            file += pieces[static_cast<qsizetype>(random.bounded(pieces.size()))];
        return file;
    }

    // Shared by both directions, so a text added here is tested as written by QSettings and as
    // written by the store.
    static void addTexts() {
        QTest::addColumn<QString>("text");
        QTest::newRow("digits") << "1500000";
        QTest::newRow("empty") << "";
        QTest::newRow("blanks around") << "  a b  ";
        QTest::newRow("separators") << "a;b,c=d";
        QTest::newRow("quote and backslash") << "say \"hi\" \\ C:\\dir\\file";
        // QSettings marks typed values with a leading @, so a text that starts with one has to be
        // escaped in the file or it would come back as something else.
        QTest::newRow("leading @") << "@String(x)";
        QTest::newRow("leading @@") << "@@";
        // The literal is split because a hex escape takes in all hex digits after it: "\x01e"
        // would be the single character U+001E.
        QTest::newRow("control characters") << QStringLiteral(
            "a\nb\tc\rd\x01"
            "e\x1f"
            "f\x7f");
        // Built from QChar, since a plain literal would end at the NUL. The digit and the letter
        // after the control characters test the escapes: \0 followed by a bare 1 would read as
        // \01, and \x2 followed by a bare a as \x2a.
        QTest::newRow("NUL before a digit") << QString(QChar(u'\0')) + "1" + QChar(u'\x02') + "a";
        QTest::newRow("Turkish letters") << "ışık İĞÜŞÖÇ ğüşöç";
        QTest::newRow("outside the BMP") << "😀";
        QTest::newRow("what looks like escapes") << "\\x41 %DC %U0130";
        QTest::newRow("a lone tab") << "\t";
    }

private slots:
    void init() { settings_ = std::make_unique<testing::SettingsFolder>(); }

    void whatQtWritesTheStoreReads_data() { addTexts(); }
    void whatQtWritesTheStoreReads() {
        QFETCH(QString, text);
        // The text is stored under two keys with ordinary entries beside it, so a line break or
        // quote that is read wrongly would also show in Takip.
        QVERIFY(qtWrites({{"Genel/" + kRate, text},
                          {"Genel/" + kOther, text},
                          {"Genel/" + kTracking, "1"},
                          {"Diğer/Path", "C:\\dir\\file"}}));
        QCOMPARE(storeReads(kRate), text);
        QCOMPARE(storeReads(kOther), text);
        QCOMPARE(storeReads(kTracking), QStringLiteral("1"));
    }

    void whatTheStoreWritesQtReads_data() { addTexts(); }
    void whatTheStoreWritesQtReads() {
        QFETCH(QString, text);
        // QSettings makes the file first, so the store has to add its keys to a section that
        // already exists.
        QVERIFY(qtWrites({{"Genel/" + kTracking, "0"}, {"Diğer/Path", "C:\\dir\\file"}}));
        QVERIFY(storeWrites(kRate, text));
        QVERIFY(storeWrites(kOther, text));
        QCOMPARE(qtReads({kRate, kOther, kTracking}), QStringList({text, text, "0"}));
        // Over a value QSettings wrote, too.
        QVERIFY(storeWrites(kTracking, text));
        QCOMPARE(qtReads({kTracking}), QStringList({text}));
        QCOMPARE(storeReads(kTracking), text);
    }

    // The rows hold no expected values: QSettings itself supplies them when the test runs, so a
    // new row needs just a file.
    void readsAHandEditedFileAsQtDoes_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("key as Qt escapes it") << QByteArray("[Genel]\nSaat%DCcreti=1500000\n");
        QTest::newRow("key as %U escape") << QByteArray("[Genel]\nSaat%U00DCcreti=1\n");
        QTest::newRow("both spellings, escaped last")
            << QByteArray("[Genel]\nSaatÜcreti=1\nSaat%DCcreti=2\n");
        QTest::newRow("both spellings, plain last")
            << QByteArray("[Genel]\nSaat%DCcreti=1\nSaatÜcreti=2\n");
        QTest::newRow("blanks around key and value") << QByteArray("[Genel]\n  Takip  =  0  \n");
        QTest::newRow("section repeated")
            << QByteArray("[Genel]\nTakip=1\n[Diğer]\nTakip=5\n[Genel]\nTakip=0\n");
        QTest::newRow("comments") << QByteArray(
            "; SaatÜcreti=9\n[Genel]\n  ;Takip=9\nTakip=0 ; kapalı\n");
        QTest::newRow("# starts a key, not a comment")
            << QByteArray("[Genel]\n#Takip=9\nTakip=1\n");
        QTest::newRow("quoted") << QByteArray("[Genel]\nTakip=  \"  0 ; , \"  \n");
        QTest::newRow("quotes across lines")
            << QByteArray("[Genel]\nSaatÜcreti=\"1\n2\"\nTakip=0\n");
        QTest::newRow("continued line") << QByteArray("[Genel]\nSaatÜcreti=12\\\n34\nTakip=1\n");
        QTest::newRow("escapes") << QByteArray("[Genel]\nSaatÜcreti=\\x35\\060\\n\\q\\\"\n");
        // Blanks at the end of a value are dropped, but a tab or blank written as an escape
        // belongs to it: the first value is 5 and a tab, without the two blanks after them.
        QTest::newRow("blank from an escape kept")
            << QByteArray("[Genel]\nSaatÜcreti=5\\t  \nTakip=0\\x20\n");
        QTest::newRow("lone backslash at the end") << QByteArray("[Genel]\nTakip=0  \\");
        QTest::newRow("a list") << QByteArray("[Genel]\nTakip=1, 2\nSaatÜcreti=\"1,2\"\n");
        QTest::newRow("markers") << QByteArray(
            "[Genel]\nSaatÜcreti=@String(7)\nTakip=@Invalid()\n"
            "İ=@ByteArray(5)\n");
        // A doubled @ stands for one, so the first value is the text @5. The last marker has two
        // numbers where a rectangle takes four, so it is not one.
        QTest::newRow("more markers")
            << QByteArray("[Genel]\nSaatÜcreti=@@5\nTakip=@Rect(1 2 3 4)\nİ=@Rect(1 2)\n");
        QTest::newRow("section spelled with blanks") << QByteArray("[ Genel ] x\nTakip=0\n");
        // %47 is the letter G, so this header names Genel.
        QTest::newRow("section escaped") << QByteArray("[%47enel]\nTakip=0\n");
        QTest::newRow("section in other case") << QByteArray("[genel]\nTakip=0\n");
        QTest::newRow("header without bracket") << QByteArray("[Genel\nTakip=0\n");
        // QSettings keeps keys without a group under [General] and uses a backslash in a key to
        // separate groups, so this line is Genel/Takip without a [Genel] header.
        QTest::newRow("key path in General") << QByteArray("[General]\nGenel\\Takip=0\n");
        QTest::newRow("CRLF") << QByteArray("[Genel]\r\nTakip=0\r\nSaatÜcreti=2\r\n");
        QTest::newRow("CR alone") << QByteArray("[Genel]\rTakip=0\rSaatÜcreti=2\r");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[Genel]\nTakip=0\n");
        // The literal is split before the 5, which the escape \xff would otherwise take in as a
        // further hex digit.
        QTest::newRow("invalid UTF-8") << QByteArray(
            "[Genel]\nSaatÜcreti=\xff"
            "5\xc3\n\xfe=1\n");
        // The length is given because the data starts with a NUL, at which a plain literal would
        // end.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff[\x01=\x02\n\x80[Genel]\x00", 14);
        QTest::newRow("no line break at the end") << QByteArray("[Genel]\nTakip=0");
    }
    void readsAHandEditedFileAsQtDoes() {
        QFETCH(QByteArray, file);
        settings_->writeFile(file);
        const QStringList keys = {kRate, kTracking, "İ"};
        const QStringList qt = qtReads(keys);
        // Guards the indexing below, since a failed probe returns one entry for the three keys.
        QCOMPARE(qt.size(), keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QString ours = storeReads(keys[i]);
            QVERIFY2(readsAsQt(ours, qt[i]), qPrintable(keys[i] + ": " + ours + " for " + qt[i]));
        }
    }

    // Nothing the program writes is a list or a serialised value; such a
    // value is damaged for it, never decoded, and reads as it stands.
    void valuesOfOtherKindsReadAsTheyStand_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("read");
        // The blanks around the value are dropped and the one inside stays.
        QTest::newRow("list") << QByteArray(" 1, 0 ") << "1, 0";
        // Quotes stay in the text as well, because the value is handed back undecoded.
        QTest::newRow("list with quotes") << QByteArray("\"1\",0") << "\"1\",0";
        QTest::newRow("invalid") << QByteArray("@Invalid()") << "@Invalid()";
        QTest::newRow("invalid in quotes") << QByteArray("\"@Invalid()\"") << "\"@Invalid()\"";
        QTest::newRow("rectangle") << QByteArray("@Rect(1 2 3 4)") << "@Rect(1 2 3 4)";
        QTest::newRow("size") << QByteArray("@Size(1 2)") << "@Size(1 2)";
        QTest::newRow("point") << QByteArray("@Point(1 2)") << "@Point(1 2)";
        QTest::newRow("date and time")
            << QByteArray("@DateTime(\\0\\0\\0\\x10\\0%\\x8b\\xa3\\x3\\xb7\\xa8\\x18\\x2)")
            << "@DateTime(\\0\\0\\0\\x10\\0%\\x8b\\xa3\\x3\\xb7\\xa8\\x18\\x2)";
        QTest::newRow("serialised number") << QByteArray("@Variant(\\0\\0\\0\\x2\\0\\a\\xa1 )")
                                           << "@Variant(\\0\\0\\0\\x2\\0\\a\\xa1 )";
    }
    void valuesOfOtherKindsReadAsTheyStand() {
        QFETCH(QByteArray, value);
        QFETCH(QString, read);
        settings_->writeFile("[Genel]\nSaat%DCcreti=" + value + "\n");
        // Confirms that the row really is of another kind for QSettings, without which the next
        // check would prove little.
        QCOMPARE(qtReads({kRate}), QStringList({"<no text>"}));
        QCOMPARE(storeReads(kRate), read);
        // Storing a value over it stores text.
        QVERIFY(storeWrites(kRate, "550000"));
        QCOMPARE(qtReads({kRate}), QStringList({"550000"}));
    }

    void randomFilesReadAsQtReadsThem() {
        // The fixed seed gives the same files on each run, so a failure can be repeated.
        QRandomGenerator random(20261222);
        for (int round = 0; round < 300; ++round) {
            const QByteArray file = randomFile(random);
            settings_->writeFile(file);
            const QStringList qt = qtReads({kRate, kTracking});
            // The size is tested first, so that a failed probe ends the condition before qt is
            // indexed.
            QVERIFY2(qt.size() == 2 && readsAsQt(storeReads(kRate), qt[0]) &&
                         readsAsQt(storeReads(kTracking), qt[1]),
                     qPrintable(QString::fromUtf8(file.toPercentEncoding(" []=;,\"\\"))));
        }
    }

    void randomRewritesKeepWhatQtReadsOfTheRest() {
        QRandomGenerator random(1222);
        const QStringList texts = {"550000", "0", " a;b ", "\\x", "@", "ş\n"};
        for (int round = 0; round < 200; ++round) {
            const QByteArray file = randomFile(random);
            settings_->writeFile(file);
            const QString& key = round % 2 == 0 ? kRate : kTracking;
            // There are six texts and the key alternates, so a text keeps its key: round 0 and
            // round 6 both store "550000" under the rate. An odd number of texts would pair each
            // with both keys.
            const QString& text = texts[round % texts.size()];
            const QString context = QString::fromUtf8(file.toPercentEncoding(" []=;,\"\\"));
            // Taken before the write, to be compared with the same question asked after it.
            const QStringList rest = qtReadsAllBut(key);
            QVERIFY2(storeWrites(key, text), qPrintable(context));
            QVERIFY2(qtReads({key}) == QStringList({text}), qPrintable(context));
            QVERIFY2(storeReads(key) == text, qPrintable(context));
            QVERIFY2(qtReadsAllBut(key) == rest, qPrintable(context));
        }
    }

    void writeChangesOnlyItsOwnLine_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("after");
        // Holds what a rewrite through QSettings would lose or alter: comments, blank lines,
        // single backslashes and bytes that are not UTF-8.
        const QByteArray rest =
            "; Tarmuno\n\n[Diğer]\nPath=C:\\dir\\file\nBozuk=\xff\xfe\n  \n"
            "[Genel]\n# for Qt a key\n";
        QTest::newRow("comments, blanks, other sections, other bytes")
            << rest + "SaatÜcreti = 500000 ; saatlik\nTakip=1\n\n; son\n"
            << kRate << "550000" << rest + "SaatÜcreti = 550000 ; saatlik\nTakip=1\n\n; son\n";
        // Of several lines for one key the last one counts, so that line gets the value and keeps
        // its indent and spelling, and the earlier one goes.
        QTest::newRow("both spellings leave the later line")
            << QByteArray("[Genel]\nSaat%DCcreti=1\nTakip=1\n  SaatÜcreti=2\nx=1\n") << kRate << "3"
            << QByteArray("[Genel]\nTakip=1\n  SaatÜcreti=3\nx=1\n");
        QTest::newRow("a comment after a dropped line stays")
            << QByteArray("[Genel]\nTakip=1 ; eski\nTakip=1\n") << kTracking << "0"
            << QByteArray("[Genel]\n; eski\nTakip=0\n");
        // Of the four Takip lines the first and third vanish, the second leaves its indent and
        // comment, and the last takes the value. The other lines keep their CRLF, and the end of
        // the file gains no line break.
        QTest::newRow("many lines of the key among others, CRLF")
            << QByteArray(
                   "[Genel]\r\nTakip=1\r\nx=1\r\n  Takip=0 ; a\r\nTakip=1\r\n; b\r\nTakip=1\r\nx=2")
            << kTracking << "0" << QByteArray("[Genel]\r\nx=1\r\n  ; a\r\n; b\r\nTakip=0\r\nx=2");
        // Even when the value is already right, the duplicate line is removed.
        QTest::newRow("an unchanged value in two lines leaves one")
            << QByteArray("[Genel]\nTakip=1\n[Genel]\nTakip=1\n") << kTracking << "1"
            << QByteArray("[Genel]\n[Genel]\nTakip=1\n");
        // The new line goes directly below Takip, so the blank line and the comment stay with the
        // section they introduce.
        QTest::newRow("new key after the section's last key")
            << QByteArray("[Genel]\nTakip=1\n\n; Diğer\n[Diğer]\nx=1\n") << kRate << "500000"
            << QByteArray("[Genel]\nTakip=1\nSaat%DCcreti=500000\n\n; Diğer\n[Diğer]\nx=1\n");
        QTest::newRow("new key in an empty section")
            << QByteArray("[Genel] ; boş\n[Diğer]\n") << kTracking << "1"
            << QByteArray("[Genel] ; boş\nTakip=1\n[Diğer]\n");
        // The last line lacks its line break, so one is added before the blank line and the new
        // header.
        QTest::newRow("new section at the end")
            << QByteArray("[Diğer]\nx=1") << kRate << "500000"
            << QByteArray("[Diğer]\nx=1\n\n[Genel]\nSaat%DCcreti=500000\n");
        // Anything appended would become part of the open quoted value, so the section goes in
        // front. The [General] header after it keeps lines that stood before the first header from
        // falling into Genel.
        QTest::newRow("file ending inside quotes, which would take in a line after it")
            << QByteArray("[Diğer]\nx=\"open") << kRate << "500000"
            << QByteArray("[Genel]\nSaat%DCcreti=500000\n[General]\n[Diğer]\nx=\"open");
        QTest::newRow("empty file")
            << QByteArray() << kRate << "500000" << QByteArray("[Genel]\nSaat%DCcreti=500000\n");
        QTest::newRow("CRLF lines") << QByteArray("[Genel]\r\nTakip=1\r\n") << kRate << "50000"
                                    << QByteArray("[Genel]\r\nTakip=1\r\nSaat%DCcreti=50000\r\n");
        QTest::newRow("byte order mark")
            << QByteArray("\xEF\xBB\xBF[Genel]\nTakip=1\n") << kTracking << "0"
            << QByteArray("\xEF\xBB\xBF[Genel]\nTakip=0\n");
        // The value runs over two lines, and both are replaced by one, while the continued value
        // of x keeps its form.
        QTest::newRow("multi-line value replaced whole")
            << QByteArray("[Genel]\nTakip=\"1\n2\"\nx=\\\n1\n") << kTracking << "0"
            << QByteArray("[Genel]\nTakip=0\nx=\\\n1\n");
        QTest::newRow("value that needs quotes")
            << QByteArray("[Genel]\nTakip=1\n") << kTracking << " a;b "
            << QByteArray("[Genel]\nTakip=\" a;b \"\n");
        // The letters become %U0130, %U015F and %U0131, and the blank becomes %20.
        QTest::newRow("key past Latin-1") << QByteArray("[Genel]\n") << kOther << "1"
                                          << QByteArray("[Genel]\n%U0130%U015Faret%20%U0131=1\n");
    }
    void writeChangesOnlyItsOwnLine() {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QByteArray, after);
        settings_->writeFile(before);
        QVERIFY(storeWrites(key, text));
        // Compares raw bytes, so a changed line ending or a re-encoded stray byte fails the row.
        QCOMPARE(settings_->contents(), after);
        QCOMPARE(qtReads({key}), QStringList({text}));
    }

    void storingWhatIsStoredLeavesTheFileAlone() {
        settings_->writeFile("[Genel]\nSaat%DCcreti=500000\nTakip=1\n");
        struct stat before {};
        QCOMPARE(::stat(qPrintable(settings_->filePath()), &before), 0);
        QVERIFY(storeWrites(kRate, "500000"));
        QVERIFY(storeWrites(kTracking, "1"));
        struct stat after {};
        QCOMPARE(::stat(qPrintable(settings_->filePath()), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);  // a write replaces the file, so a new inode
        QVERIFY(!QFile::exists(settings_->filePath() + ".lock"));
        // The counterpart to the check above: a real change must give a new inode, which shows
        // that comparing inodes can tell the two cases apart.
        QVERIFY(storeWrites(kTracking, "0"));
        QCOMPARE(::stat(qPrintable(settings_->filePath()), &after), 0);
        QVERIFY(after.st_ino != before.st_ino);
    }
};

int main(int argc, char** argv) {
    // Comes first, so that the application and the store inside the test object are created after
    // it has taken effect.
    testing::isolateHome();
    QCoreApplication app(argc, argv);
    SettingsFormatTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "settings_format_test.moc"
