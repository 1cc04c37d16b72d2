// Settings of the process's environment made before Qt starts.
#pragma once

namespace tarmuno::ui {

// While it lives, Qt's X11 connection is made without shared-memory images,
// unless the user chose otherwise (QT_XCB_NO_MITSHM). The window is small
// enough to send whole over the socket, and a shared image makes each repaint
// wait for the X server to finish reading the last one: a wake-up of two
// threads every minute while the exit time moves. Construct it before the
// application object and let it go once that exists, so nothing started
// later inherits the setting.
class SocketImages {
public:
    SocketImages();
    ~SocketImages();
    SocketImages(const SocketImages&) = delete;
    SocketImages& operator=(const SocketImages&) = delete;

private:
    bool set_ = false;
};

}  // namespace tarmuno::ui
