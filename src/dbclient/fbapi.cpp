/*
 * Loads the Firebird client library on the first fbApi call and fills a function table from it,
 * trying each configured library name in order. One mutex guards the name list, the table and the
 * loaded flag, so later calls return the cached table.
 */
#include "fbapi.h"

#include "iberror.h"

#include <QStringList>

#include <dlfcn.h>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace {

std::mutex apiMutex;
QStringList libraryNames = {u"libfbclient.so.2"_s, u"libfbclient.so"_s};
FbApi api;
bool loaded = false;

} // namespace

void setClientLibraryNames(const QStringList &names)
{
    const std::lock_guard lock(apiMutex);
    libraryNames = names;
}

const FbApi &fbApi()
{
    const std::lock_guard lock(apiMutex);
    if (loaded)
        return api;

    void *handle = nullptr;
    QStringList errors;
    for (const QString &name : std::as_const(libraryNames)) {
        // RTLD_NOW resolves every symbol at load time. Each refusal's dlerror text is kept, so the
        // final error explains every name that failed.
        handle = dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle)
            break;
        errors.append(QString::fromLocal8Bit(dlerror()));
    }
    if (!handle)
        throw EIBError(u"Не могу загрузить клиентскую библиотеку Firebird (%1): %2"_s.arg(
            libraryNames.join(u", "_s), errors.join(u"; "_s)));

    // The table is filled locally first. If a function is missing, api stays empty and loaded
    // stays false, so the next call tries loading again.
    FbApi table;
#define VELMO_FB_RESOLVE(name)                                                                     \
    table.name = reinterpret_cast<decltype(table.name)>(dlsym(handle, #name));                     \
    if (!table.name) {                                                                             \
        dlclose(handle);                                                                           \
        throw EIBError(u"В клиентской библиотеке Firebird нет функции %1"_s.arg(                    \
            QLatin1StringView(#name)));                                                            \
    }
    VELMO_FB_FUNCTIONS(VELMO_FB_RESOLVE)
#undef VELMO_FB_RESOLVE

    api = table;
    loaded = true;
    return api;
}
