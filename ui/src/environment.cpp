/*
 * Asks Qt's xcb platform to avoid shared-memory images for the object's lifetime.
 */
#include "tarmuno/ui/environment.hpp"

#include <QByteArray>
#include <QtGlobal>

namespace tarmuno::ui {

namespace {
constexpr char kNoShm[] = "QT_XCB_NO_MITSHM";
}

SocketImages::SocketImages() : set_(!qEnvironmentVariableIsSet(kNoShm)) {
    if (set_) qputenv(kNoShm, "1");
}

// A variable already present at construction, even empty, stays.
SocketImages::~SocketImages() {
    if (set_) qunsetenv(kNoShm);
}

}  // namespace tarmuno::ui
