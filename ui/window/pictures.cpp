#include "pictures.hpp"

#include "tarmuno/ui/platform/files.hpp"
#include "tarmuno/ui/platform/modules.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include <cstdio>

namespace tarmuno::ui::pictures {
namespace {

// Initialized at compile time, so a linkBackground2x call from another file's static initializer
// is not overwritten later.
constinit const Picture* linked2x = nullptr;

const Picture* load2x() {
    if (linked2x) return linked2x;
    const QByteArray path = QFile::encodeName(QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/" TARMUNO_PICTURES_MODULE)));
    const std::string problem = moduleProblem(path.toStdString());
    // Never closed: the window draws from its pixels.
    void* module = problem.empty() ? dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    using Entry = const Picture* (*)();
    const auto entry = module ? reinterpret_cast<Entry>(dlsym(module, "tarmunoBackground2x")) : nullptr;
    if (const Picture* picture = entry ? entry() : nullptr) return picture;
    const char* error = problem.empty() ? dlerror() : problem.c_str();
    std::fprintf(stderr,
                 "tarmuno: büyük ölçekli arka plan yüklenemedi / cannot load the background at "
                 "twice the scale: %s\n",
                 error ? error : path.constData());
    static const QImage scaled = background1x.image()
                                     .scaled(background1x.width * 2, background1x.height * 2,
                                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                     .convertToFormat(QImage::Format_RGB32);
    static const Picture fallback{reinterpret_cast<const std::uint32_t*>(scaled.constBits()),
                                  scaled.width(), scaled.height(), false};
    return &fallback;
}

const Picture* late2x() {
    static const Picture* const picture = load2x();
    return picture;
}

}  // namespace

const Picture background2x{nullptr, 0, 0, false, &late2x};

void linkBackground2x(const Picture* picture) { linked2x = picture; }

}  // namespace tarmuno::ui::pictures
