// The application library's own exports: its version and the entry point that
// the program calls with its arguments, host view and messenger.
#include "app_version.h"
#include "channel/app_entry.h"
#include "main.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const char *velora_app_version() { return app_version::kText; }

extern "C" Q_DECL_EXPORT int velora_app_main(const channel::AppEntry *entry)
{
    if (!entry || !entry->hostView)
        return 2;
    return app_main::main(*entry);
}
