#include "tarmuno/ui/platform/environment.hpp"

#include <QByteArray>
#include <QtGlobal>

#include <clocale>
#include <cstdlib>
#include <string>

#include <langinfo.h>
#include <strings.h>

namespace tarmuno::ui {

void useUtf8Characters() {
    // A locale this system lacks leaves the C library in "C", for every
    // category: then only LC_ALL can put that right.
    const bool known = std::setlocale(LC_ALL, "") != nullptr;
    const char* codeset = ::nl_langinfo(CODESET);
    if (known && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0))
        return;

    std::string name = known ? std::setlocale(LC_CTYPE, nullptr) : "C";
    name = name.substr(0, name.find_first_of(".@")) + ".UTF-8";
    if (!std::setlocale(LC_CTYPE, name.c_str())) {
        name = "C.UTF-8";
        if (!std::setlocale(LC_CTYPE, name.c_str())) return;  // none here: Qt says so
    }
    const bool all = !known || !qEnvironmentVariableIsEmpty("LC_ALL");
    ::setenv(all ? "LC_ALL" : "LC_CTYPE", name.c_str(), 1);
}

namespace {
constexpr char kNoShm[] = "QT_XCB_NO_MITSHM";
}

SocketImages::SocketImages() : set_(!qEnvironmentVariableIsSet(kNoShm)) {
    if (set_) qputenv(kNoShm, "1");
}

SocketImages::~SocketImages() {
    if (set_) qunsetenv(kNoShm);
}

}  // namespace tarmuno::ui
