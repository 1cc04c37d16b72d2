// The settings file's text: INI as Qt's QSettings reads and writes it, so a
// file either of them wrote reads the same in the other. Changing a value
// touches only that value's line; every other byte stays as it was.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tarmuno::ui::ini {

// The value of key in section as QSettings::value(...).toString() gives it;
// nothing when the file has no line for it. Where several lines name the
// key, the last one counts. A value QSettings would read as something other
// than text (a list, "@Variant(...)", "@Rect(...)", ...) is never decoded:
// it reads as it stands in the file, blanks around it dropped, which no
// setting takes for a valid value.
std::optional<QString> value(QByteArrayView file, const QString& section, const QString& key);

// Whether the file holds exactly one line for the key and its value is text.
bool holdsOnly(QByteArrayView file, const QString& section, const QString& key,
               const QString& text);

// The file with the key set to text: the last line for the key gets the new
// value, other lines for it go, and a key the file lacks is added at the end
// of its section, or in a new section at the end of the file. Nothing when
// no such file reads back as text.
std::optional<QByteArray> withValue(QByteArrayView file, const QString& section, const QString& key,
                                    const QString& text);

// How QSettings spells a key or section name, and a value, in the file.
QByteArray escapedKey(const QString& key);
QByteArray escapedValue(const QString& text);

}  // namespace tarmuno::ui::ini
