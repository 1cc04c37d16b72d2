// Between the program's two parts: main, which settles the command line
// with QtCore alone, and the window's module (window.cpp), loaded only when
// a window opens, with the window's libraries.
#pragma once

#include "tarmuno/ui/platform/startup.hpp"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

// Raised whenever the entry below changes, so that a module of another
// build is refused rather than called.
inline constexpr int kWindowInterface = 1;

// The module's entry: runs the program's windows until it ends, and returns
// its exit status.
extern "C" int tarmunoWindow(int interface, int& argc, char** argv,
                             const tarmuno::ui::CommandLine& commandLine);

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
