#pragma once
// The program-stream aspect fix as a running tool of the main window: the packs copied so far, and
// deleting it stops the copy and removes it, leaving whatever stood at the output path.

#include "app/ProgressTool.h"
#include "mpegps/PSAspectFixer.h"

#include <memory>

class CAspectFixTool : public CProgressTool {
public:
    explicit CAspectFixTool(std::unique_ptr<CPSAspectFixer> fixer) : m_fixer(std::move(fixer)) {}

    bool IsRunning() const override { return true; }
    HRESULT GetProgress(int64_t* value) override
    {
        *value = m_fixer->GetPacksDone();
        return S_OK;
    }
    bool StopBeforeCommit() override { return m_fixer->RequestStop(); }
    CPSAspectFixer& Fixer() { return *m_fixer; }

private:
    std::unique_ptr<CPSAspectFixer> m_fixer;
};
