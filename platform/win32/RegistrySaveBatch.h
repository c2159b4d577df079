#pragma once
// Holds back the rewrite of the settings files while it lives: the stored changes made meanwhile
// are written together, in one file each, when the last batch ends. The store's file lock is held
// from the first such change to then, so other processes' writes wait; keep batches short and
// never across a dialog.
class KobuRegistrySaveBatch {
public:
    KobuRegistrySaveBatch();
    ~KobuRegistrySaveBatch();
    KobuRegistrySaveBatch(const KobuRegistrySaveBatch&) = delete;
    KobuRegistrySaveBatch& operator=(const KobuRegistrySaveBatch&) = delete;
};
