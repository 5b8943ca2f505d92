// The application library's own exports: its version and the entry point that
// the program calls with its arguments, host view and messenger.
#include "app_version.h"
#include "channel/app_entry.h"
#include "main.h"

extern "C" __attribute__((visibility("default"))) const char *velora_app_version() { return app_version::kText; }

extern "C" __attribute__((visibility("default"))) int velora_app_main(const channel::AppEntry *entry)
{
    if (!entry || !entry->hostView)
        return 2;
    return app_main::main(*entry);
}
