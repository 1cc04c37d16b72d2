// What the program's two modules share: the command line's (command_line.cpp)
// and the window's (window.cpp).
#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstdio>

inline void setProgramIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("Tarmuno"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarmuno"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARMUNO_VERSION));
}

inline void print(std::FILE* stream, const QString& text) {
    if (text.isEmpty()) return;
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}
