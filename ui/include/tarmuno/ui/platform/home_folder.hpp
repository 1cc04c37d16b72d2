// The user's home folder, where the per-user files live when no XDG folder
// is given.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <pwd.h>
#include <unistd.h>

namespace tarmuno::ui {

// HOME when it is absolute, else the account's; empty when there is none.
inline QString homeFolder() {
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/')) return QFile::decodeName(home);
    if (const passwd* account = ::getpwuid(::geteuid());
        account != nullptr && account->pw_dir != nullptr && account->pw_dir[0] == '/') {
        return QFile::decodeName(account->pw_dir);
    }
    return {};
}

}  // namespace tarmuno::ui
