#pragma once
// A DV burn-in engine (DV AVI or DV in MOV, new file or in place) as a running tool of the main
// window: frames written are its progress, its terminal event ends it.

#include "app/GraphTool.h"
#include "dv/DvBurnEngine.h"

#include <memory>

class CDvBurnTool : public CGraphTool {
public:
    explicit CDvBurnTool(std::unique_ptr<CDvBurnEngine> engine) : m_engine(std::move(engine)) {}

    HRESULT GetProgress(int64_t* value) override
    {
        *value = m_engine->GetFramesWritten();
        return S_OK;
    }
    void Stop() override { m_engine->Stop(); }
    bool StopBeforeCommit() override { return m_engine->StopBeforeCommit(); }
    HRESULT Run() override { return m_engine->Run(); }
    bool CheckCompletion(LONG* code, LONG_PTR* param) override { return m_engine->CheckCompletion(code, param) != 0; }
    std::string ErrorText() const override { return m_engine->GetErrorText(); }
    CDvBurnEngine& Engine() { return *m_engine; }

private:
    std::unique_ptr<CDvBurnEngine> m_engine;
};
