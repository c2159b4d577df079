#include "web/WebEngineModule.h"

#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

// Qt's own, exported by Qt GUI: the context every OpenGL context of the process shares with.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

std::mutex g_lock;
std::string g_overridePath;
std::string g_loadedPath;
const KobuWebEngineModule* g_module = nullptr;
std::string g_error;

std::string ModulePath()
{
    if (!g_overridePath.empty())
        return g_overridePath;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::path(kWebEngineModuleFile) : exe.parent_path() / kWebEngineModuleFile).string();
}

} // namespace

const KobuWebEngineModule* WebEngineModule()
{
    std::lock_guard<std::mutex> guard(g_lock);
    const std::string path = ModulePath();
    if (path == g_loadedPath && (g_module || !g_error.empty()))
        return g_module;
    g_loadedPath = path;
    g_module = nullptr;
    g_error.clear();
    // The engine draws with a context it shares with Qt's global one, which Qt makes at start only
    // when asked before the application exists; made here, programs that show no page go without.
    if (!qt_gl_global_share_context()) {
        auto* shared = new QOpenGLContext;
        shared->setFormat(QSurfaceFormat::defaultFormat());
        shared->create();
        qt_gl_set_global_share_context(shared);
    }
    // Kept loaded for the rest of the process: the engine cannot be shut down and started again.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        g_error = why ? why : path + ": cannot be loaded";
        return nullptr;
    }
    auto entry = reinterpret_cast<WebEngineModuleEntryPoint>(dlsym(handle, kWebEngineModuleEntry));
    const KobuWebEngineModule* module = entry ? entry() : nullptr;
    if (!module || module->version != kWebEngineModuleVersion || !module->createView) {
        g_error = path + ": not a web engine module of this program";
        return nullptr;
    }
    g_module = module;
    return g_module;
}

std::string WebEngineModuleError()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_error;
}

void KobuSetWebEngineModulePathForTesting(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_overridePath = path;
}
