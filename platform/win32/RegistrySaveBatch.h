#pragma once
// Holds back the rewrite of the settings files while it lives: the stored changes made meanwhile
// are written together, in one file each, when the last batch ends. The store's file lock is held
// from the first such change to then, so other processes' writes wait; keep batches short and
// never across a dialog.

#include "win32/WinTypes.h"

class KobuRegistrySaveBatch {
public:
    KobuRegistrySaveBatch();
    ~KobuRegistrySaveBatch();
    // Ends the batch now. The first save that failed, or ERROR_SUCCESS when every save succeeded
    // or an outer batch still holds them back.
    LONG End();
    KobuRegistrySaveBatch(const KobuRegistrySaveBatch&) = delete;
    KobuRegistrySaveBatch& operator=(const KobuRegistrySaveBatch&) = delete;

private:
    bool m_open = true;
};
