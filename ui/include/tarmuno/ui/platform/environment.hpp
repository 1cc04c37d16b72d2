// Settings of the process's environment made before Qt starts.
#pragma once

namespace tarmuno::ui {

// Qt needs characters in UTF-8 and, when the locale's are not (no LANG,
// LANG=C, POSIX, a Latin-9 locale), switches them itself with a warning on
// standard error. Switches them quietly instead: to the same locale in
// UTF-8, else C.UTF-8, through the variable that decides (LC_ALL when set,
// else LC_CTYPE), so programs started from here read characters the same
// way. The locale's other categories stay, unless the system lacks the
// locale named (the C library then takes "C" for all of them). Call it
// before anything else.
void useUtf8Characters();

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
