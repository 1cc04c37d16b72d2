// The program's window the user last worked in, to bring forward when the
// program is started again.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tarmuno::ui {

class LastActiveWindow final : public QObject {
    Q_OBJECT

public:
    // Follows the application's active window from now on.
    LastActiveWindow();

    // Shows, raises and activates the window last active; when it has gone,
    // or none was active yet, the first of the program's shown windows.
    void raise();

private:
    QPointer<QWidget> last_;
};

}  // namespace tarmuno::ui
