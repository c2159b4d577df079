#pragma once
// CReelName: the reel name written into every split or captured file, with the letter suffix that
// moves on at every new tape: "A" to "Z", "AA" to "ZZ", then "A" again.

#include <cstdint>
#include <string>

class CReelName {
public:
    void Set(const std::string& name);
    // The name as set followed by the next letters.
    void Advance();
    const std::string& Current() const { return m_current; }
    bool IsSet() const { return m_set; }
    int32_t Counter() const { return m_counter; }

    // The name as it fits the file's 40-byte field: at most 39 bytes, cut on a character boundary.
    static std::string ForField(const std::string& name);

private:
    std::string m_base;
    std::string m_current;
    bool m_set = false;
    int32_t m_counter = 0;
};
