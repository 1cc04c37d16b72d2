#include "ini_format.hpp"

#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarmuno::ui::ini {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
int octalDigit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// Where the physical line holding pos ends. Comments can make up most of a
// large file, so this goes at memchr's pace.
qsizetype lineBreakFrom(QByteArrayView data, qsizetype pos) {
    const char* from = data.data() + pos;
    const char* end = data.data() + data.size();
    const auto* newline =
        static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
    const char* stop = newline != nullptr ? newline : end;
    const auto* cr =
        static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(stop - from)));
    return (cr != nullptr ? cr : stop) - data.data();
}

// One logical line, as positions in the file: a line goes on past a line
// break inside quotes or right after a backslash, a ';' at its start makes
// it a comment, and one further on ends it.
struct Line {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype equals = -1;  // the first '=' outside quotes, or -1
};

bool nextLine(QByteArrayView data, qsizetype& pos, Line& line) {
    const qsizetype size = data.size();
    qsizetype start = pos;
    while (start < size && isBlank(data[start])) ++start;
    qsizetype equals = -1;
    bool inQuotes = false;
    qsizetype i = start;
    bool ended = false;
    while (i < size && !ended) {
        const char c = data[i++];
        switch (c) {
            case '=':
                if (!inQuotes && equals < 0) equals = i - 1;
                break;
            case '\n':
            case '\r':
                if (i == start + 1) {
                    ++start;
                } else if (!inQuotes) {
                    --i;
                    ended = true;
                }
                break;
            case '\\':
                if (i < size) {
                    const char escaped = data[i++];
                    if (i < size) {
                        const char after = data[i];
                        if ((escaped == '\n' && after == '\r') ||
                            (escaped == '\r' && after == '\n'))
                            ++i;
                    }
                }
                break;
            case '"':
                inQuotes = !inQuotes;
                break;
            case ';':
                if (i == start + 1) {
                    i = lineBreakFrom(data, i);
                    while (i < size && isBlank(data[i])) ++i;
                    start = i;
                } else if (!inQuotes) {
                    --i;
                    ended = true;
                }
                break;
            default:
                break;
        }
    }
    pos = i;
    line = {start, i, equals};
    return i > start;
}

// A key or section name: UTF-8, with "%XX" and "%UXXXX" standing for one
// UTF-16 unit and a backslash for a slash.
QString unescapedKey(QByteArrayView bytes) {
    const QString decoded = QString::fromUtf8(bytes);
    const qsizetype size = decoded.size();
    QString out;
    out.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        const QChar c = decoded[i];
        if (c == u'\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i == size - 1) {
            out += c;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        qsizetype digits = 2;
        if (decoded[first] == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort unit = first + digits <= size
                                ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16)
                                : 0;
        if (!ok) {
            out += u'%';
            ++i;
            continue;
        }
        out += QChar(unit);
        i = first + digits;
    }
    return out;
}

// The section a header line opens; "" for the one QSettings calls General.
QString sectionName(QByteArrayView header) {
    qsizetype close = header.indexOf(']');
    if (close < 0) close = header.size();
    const QByteArrayView name = header.sliced(1, close - 1).trimmed();
    if (name.compare("general", Qt::CaseInsensitive) == 0) return {};
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(name.sliced(1));
    return unescapedKey(name);
}

QChar simpleEscape(char c) {
    switch (c) {
        case 'a':
            return u'\a';
        case 'b':
            return u'\b';
        case 'f':
            return u'\f';
        case 'n':
            return u'\n';
        case 'r':
            return u'\r';
        case 't':
            return u'\t';
        case 'v':
            return u'\v';
        case '"':
            return u'"';
        case '?':
            return u'?';
        case '\'':
            return u'\'';
        case '\\':
            return u'\\';
        default:
            return QChar(u'\0');
    }
}

void chopTrailingBlanks(QString& text, qsizetype limit) {
    while (text.size() > limit && (text.back() == u' ' || text.back() == u'\t')) text.chop(1);
}

// What a value's text stands for, after "@" markers: "@@" is a literal "@".
// The other markers hold values of other kinds, which this program never
// writes: those are no text, and what they hold is never decoded.
std::optional<QString> withoutMarkers(const QString& s) {
    if (!s.startsWith(u'@')) return s;
    if (s.endsWith(u')')) {
        const auto argumentCount = [&s](qsizetype open) {
            qsizetype count = 0;
            for (qsizetype i = open + 1; i < s.size(); ++i)
                if (s[i] == u' ' || s[i] == u')') ++count;
            return count;
        };
        if (s.startsWith(QLatin1String("@ByteArray("))) {
            return QString::fromUtf8(QStringView(s).sliced(11).chopped(1).toLatin1());
        } else if (s.startsWith(QLatin1String("@String("))) {
            return QStringView(s).sliced(8).chopped(1).toString();
        } else if (s.startsWith(QLatin1String("@Variant(")) ||
                   s.startsWith(QLatin1String("@DateTime(")) || s == QLatin1String("@Invalid()") ||
                   (s.startsWith(QLatin1String("@Rect(")) && argumentCount(5) == 4) ||
                   (s.startsWith(QLatin1String("@Size(")) && argumentCount(5) == 2) ||
                   (s.startsWith(QLatin1String("@Point(")) && argumentCount(6) == 2)) {
            return std::nullopt;
        }
    }
    if (s.startsWith(QLatin1String("@@"))) return s.sliced(1);
    return s;
}

struct Value {
    QString text;
    bool isText = true;
};

// A value: blanks around it dropped, quotes removed, backslash escapes
// decoded. A comma outside quotes would make it a list, and markers another
// kind of value; such a value is no text, and reads as it stands.
Value decodedValue(QByteArrayView raw) {
    const qsizetype size = raw.size();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text;
    bool inQuotes = false;
    bool quoted = false;
    bool chopAtEnd = true;
    qsizetype keep = 0;  // blanks before this point came from escapes and stay
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < size && isSpaceOrTab(raw[i])) ++i;
        keep = text.size();
    };
    const auto asItStands = [raw] { return Value{QString::fromUtf8(raw.trimmed()), false}; };
    skipBlanks();
    while (i < size) {
        const char c = raw[i];
        if (c == '\\') {
            if (++i >= size) {
                chopAtEnd = false;
                break;
            }
            const char e = raw[i++];
            if (const QChar simple = simpleEscape(e); simple != QChar(u'\0')) {
                text += simple;
            } else if (e == 'x' || octalDigit(e) >= 0) {
                const int base = e == 'x' ? 16 : 8;
                const auto digit = [base](char d) {
                    return base == 16 ? hexDigit(d) : octalDigit(d);
                };
                if (e == 'x' && i >= size) {
                    chopAtEnd = false;
                    break;
                }
                if (e != 'x' || digit(raw[i]) >= 0) {
                    char16_t unit = e == 'x' ? 0 : static_cast<char16_t>(octalDigit(e));
                    while (i < size && digit(raw[i]) >= 0) {
                        unit = static_cast<char16_t>(unit * base + digit(raw[i]));
                        ++i;
                    }
                    text += QChar(unit);
                    if (i >= size) {
                        chopAtEnd = false;
                        break;
                    }
                }
            } else if (isLineBreak(e)) {
                // An escaped line break continues the line.
                if (i < size && isLineBreak(raw[i]) && raw[i] != e) ++i;
            }
            // Any other escaped character is dropped.
            keep = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) skipBlanks();
        } else if (c == ',' && !inQuotes) {
            return asItStands();
        } else {
            qsizetype j = i + 1;
            while (j < size && raw[j] != '\\' && raw[j] != '"' && raw[j] != ',') ++j;
            text += utf8(raw.sliced(i, j - i));
            i = j;
        }
    }
    if (chopAtEnd && !quoted) chopTrailingBlanks(text, keep);
    std::optional<QString> plain = withoutMarkers(text);
    return plain ? Value{std::move(*plain)} : asItStands();
}

// Where the lines of one key are, and where a new one would go.
struct Lookup {
    QList<Line> lines;
    qsizetype insertAt = -1;  // after the last line of the section's last part; -1: no section
};

// Past the line break that ends the physical line holding pos.
qsizetype afterLineBreak(QByteArrayView data, qsizetype pos) {
    pos = lineBreakFrom(data, pos);
    if (pos < data.size() && data[pos] == '\r') ++pos;
    if (pos < data.size() && data[pos] == '\n') ++pos;
    return pos;
}

Lookup lookUp(QByteArrayView data, const QString& section, const QString& key) {
    Lookup found;
    bool inSection = section.isEmpty();
    if (inSection) found.insertAt = 0;
    qsizetype pos = 0;
    Line line;
    while (nextLine(data, pos, line)) {
        const QByteArrayView text = data.sliced(line.start, line.end - line.start);
        if (text.startsWith('[')) {
            inSection = sectionName(text) == section;
            if (inSection) found.insertAt = afterLineBreak(data, line.end);
            continue;
        }
        if (!inSection || line.equals < 0) continue;
        found.insertAt = afterLineBreak(data, line.end);
        if (unescapedKey(data.sliced(line.start, line.equals - line.start).trimmed()) == key)
            found.lines.append(line);
    }
    return found;
}

// Qt skips a byte order mark; so does everything here, keeping it in place.
qsizetype bomSize(QByteArrayView file) { return file.startsWith("\xEF\xBB\xBF") ? 3 : 0; }

Value valueOf(QByteArrayView data, const Line& line) {
    return decodedValue(data.sliced(line.equals + 1, line.end - line.equals - 1));
}

}  // namespace

QByteArray escapedKey(const QString& key) {
    QByteArray out;
    out.reserve(key.size() * 3 / 2);
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == u'/') {
            out += '\\';
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                   (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' || c == u'.') {
            out += static_cast<char>(c);
        } else if (c <= 0xFF) {
            out += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        } else {
            out += "%U" + QByteArray::number(c, 16).toUpper().rightJustified(4, '0');
        }
    }
    return out;
}

QByteArray escapedValue(const QString& text) {
    // A leading "@" would read as a marker.
    const QString value = text.startsWith(u'@') ? u'@' + text : text;
    QByteArray out;
    bool needsQuotes = false;
    bool hexFollows = false;  // a hex digit right after a numeric escape would join it
    QString plain;
    const auto flush = [&] {
        out += plain.toUtf8();
        plain.clear();
    };
    const auto numeric = [&](char16_t c) {
        flush();
        out += "\\x" + QByteArray::number(c, 16);
        hexFollows = true;
    };
    for (const QChar qc : value) {
        const char16_t c = qc.unicode();
        if (c == u';' || c == u',' || c == u'=') needsQuotes = true;
        if (hexFollows && c < 0x80 && hexDigit(static_cast<char>(c)) >= 0) {
            numeric(c);
            continue;
        }
        hexFollows = false;
        const char* named = nullptr;
        switch (c) {
            case u'\0':
                named = "\\0";
                break;
            case u'\a':
                named = "\\a";
                break;
            case u'\b':
                named = "\\b";
                break;
            case u'\f':
                named = "\\f";
                break;
            case u'\n':
                named = "\\n";
                break;
            case u'\r':
                named = "\\r";
                break;
            case u'\t':
                named = "\\t";
                break;
            case u'\v':
                named = "\\v";
                break;
            case u'"':
                named = "\\\"";
                break;
            case u'\\':
                named = "\\\\";
                break;
            default:
                break;
        }
        if (named != nullptr) {
            flush();
            out += named;
            hexFollows = c == u'\0';
        } else if (c <= 0x1F) {
            numeric(c);
        } else {
            plain += qc;
        }
    }
    flush();
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' ')) out = '"' + out + '"';
    return out;
}

std::optional<QString> value(QByteArrayView file, const QString& section, const QString& key) {
    const QByteArrayView data = file.sliced(bomSize(file));
    const Lookup found = lookUp(data, section, key);
    if (found.lines.isEmpty()) return std::nullopt;
    return valueOf(data, found.lines.back()).text;
}

bool holdsOnly(QByteArrayView file, const QString& section, const QString& key,
               const QString& text) {
    const QByteArrayView data = file.sliced(bomSize(file));
    const Lookup found = lookUp(data, section, key);
    if (found.lines.size() != 1) return false;
    const Value value = valueOf(data, found.lines.front());
    return value.isText && value.text == text;
}

namespace {

QByteArray lineBreakOf(QByteArrayView data) {
    const qsizetype firstBreak = data.indexOf('\n');
    return firstBreak > 0 && data[firstBreak - 1] == '\r' ? "\r\n" : "\n";
}

QByteArray headerOf(const QString& section) {
    QByteArray header = escapedKey(section);
    if (header.isEmpty()) {
        header = "General";
    } else if (header.compare("general", Qt::CaseInsensitive) == 0) {
        header.prepend('%');
    }
    return '[' + header + ']';
}

QByteArray spliced(QByteArrayView file, const QString& section, const QString& key,
                   const QString& text) {
    const qsizetype bom = bomSize(file);
    const QByteArrayView data = file.sliced(bom);
    const Lookup found = lookUp(data, section, key);
    const QByteArray eol = lineBreakOf(data);
    const QByteArray entry = escapedKey(key) + '=' + escapedValue(text);

    if (found.lines.isEmpty()) {
        QByteArray addition;
        qsizetype at = found.insertAt;
        if (at < 0) {
            at = data.size();
            if (!data.trimmed().isEmpty()) addition += eol;  // a blank line between sections
            addition += headerOf(section) + eol;
        }
        if (at > 0 && !isLineBreak(data[at - 1])) addition.prepend(eol);
        addition += entry + eol;
        return file.toByteArray().insert(bom + at, addition);
    }

    // One pass: the bytes between the lines of the key are copied as they are.
    QByteArray out;
    out.reserve(file.size() + entry.size());
    out += file.first(bom);
    qsizetype copied = 0;
    const auto skip = [&](qsizetype from, qsizetype to) {
        from = std::max(from, copied);
        out += data.sliced(copied, from - copied);
        copied = std::max(to, copied);
    };
    for (qsizetype n = 0; n + 1 < found.lines.size(); ++n) {
        const Line& line = found.lines[n];
        // A line of its own goes with its line break; a comment after it stays.
        qsizetype from = line.start;
        qsizetype to = line.end;
        qsizetype before = from;
        while (before > 0 && isSpaceOrTab(data[before - 1])) --before;
        qsizetype after = to;
        while (after < data.size() && isSpaceOrTab(data[after])) ++after;
        if ((before == 0 || isLineBreak(data[before - 1])) &&
            (after == data.size() || isLineBreak(data[after]))) {
            from = before;
            to = afterLineBreak(data, after);
        }
        skip(from, to);
    }
    // The value only: the key as it was spelled, and blanks around the value,
    // stay.
    const Line& last = found.lines.back();
    qsizetype from = last.equals + 1;
    qsizetype to = last.end;
    while (from < to && isSpaceOrTab(data[from])) ++from;
    while (to > from && isSpaceOrTab(data[to - 1])) --to;
    skip(from, to);
    out += escapedValue(text);
    out += data.sliced(copied);
    return out;
}

}  // namespace

std::optional<QByteArray> withValue(QByteArrayView file, const QString& section, const QString& key,
                                    const QString& text) {
    QByteArray out = spliced(file, section, key, text);
    if (holdsOnly(out, section, key, text)) return out;
    // The file ends inside quotes or a continued line, which takes in what is
    // added after it. Then the key goes first, and the rest follows in the
    // section it began in.
    const qsizetype bom = bomSize(file);
    const QByteArrayView data = file.sliced(bom);
    if (lookUp(data, section, key).lines.isEmpty()) {
        const QByteArray eol = lineBreakOf(data);
        const QByteArray entry = escapedKey(key) + '=' + escapedValue(text) + eol;
        out = file.toByteArray();
        out.insert(
            bom, section.isEmpty() ? entry : headerOf(section) + eol + entry + headerOf({}) + eol);
        if (holdsOnly(out, section, key, text)) return out;
    }
    return std::nullopt;
}

}  // namespace tarmuno::ui::ini
