#pragma once
// The registry's in-memory tree and its hive files (used by Registry.cpp and its tests).

#include "win32/Registry.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kobu::registry {

// The form in which names are compared: case folded.
std::string FoldName(std::string_view name);
// Key path parts between backslashes; empty parts are dropped.
std::vector<std::string> SplitPath(std::string_view path);

struct RegValue {
    std::string name;   // as created; empty for the default value
    std::string folded; // FoldName(name)
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Node {
    std::string name;
    bool isVolatile = false;
    // Made only as the path to a volatile key: not stored, and becomes an ordinary key when it
    // gets a value or a stored subkey.
    bool isImplicit = false;
    std::vector<RegValue> values;                          // in creation order
    // Lines of the stored section that this version cannot read: written back unchanged.
    std::vector<std::string> unreadLines;
    std::map<std::string, std::unique_ptr<Node>> subkeys;  // by folded name

    RegValue* FindValue(std::string_view name);
    Node* FindChild(const std::string& folded);
    void SetValue(std::string_view name, DWORD type, const BYTE* data, size_t size);
    bool DeleteValue(std::string_view name);
};

// Far above any real store: a larger file, or a longer line, is refused rather than read, and a
// change that would make one is refused.
inline constexpr size_t kMaxStoreBytes = size_t{16} << 20;
inline constexpr size_t kMaxStoreLineBytes = size_t{1} << 20;

std::string Serialize(const Node& root);
// Lines it cannot read are kept in the tree as they are. ours is false when the text does not
// begin with the store's first line.
std::unique_ptr<Node> Parse(std::string_view text, bool* ours = nullptr);
// ERROR_FILE_TOO_LARGE when the text passes the bounds above, else ERROR_SUCCESS.
LONG CheckBounds(std::string_view text);

struct FileStamp {
    bool exists = false;
    unsigned long long dev = 0, ino = 0;
    long long size = 0, mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const FileStamp& o) const;
};

class Hive {
public:
    explicit Hive(const char* base);

    // Runs op on the current tree (re-read first when the file changed).
    LONG Read(const std::function<LONG(Node& root)>& op);
    // Runs op first with apply false: it checks and says whether it would change a stored key,
    // changing nothing. Then it runs with apply true: for a stored change under the hive's file
    // lock on the re-read tree, after which the file is replaced (when that fails the change is
    // dropped); for a change of volatile keys alone without touching the file.
    using WriteOp = std::function<LONG(Node& root, bool apply, bool& persistentChange)>;
    LONG Write(const WriteOp& op);

    FILETIME FileTime() const;
    std::string FilePath() const;
    // Why the store's file could not be read (ERROR_SUCCESS when it could or is missing): until
    // it can, reads see no stored keys and changes to stored keys fail with this error.
    LONG Unreadable();
    // The store's state after a fresh look at its file.
    KobuRegistryStore State();
    // Writes the stored changes a save batch held back, lets the file lock go and says how the save went.
    LONG Flush();

private:
    void Refresh();
    void Invalidate();
    LONG Save();
    // Keeps the file that did not parse beside the store, once, before it is replaced.
    LONG KeepDamaged(const std::string& path);
    void Say(const std::string& text);

    const char* m_base;
    std::mutex m_mutex;
    std::unique_ptr<Node> m_root;
    bool m_loaded = false;
    std::string m_loadedPath;
    FileStamp m_stamp;
    LONG m_unreadable = ERROR_SUCCESS;
    bool m_damaged = false;    // the file is not ours: copied aside before it is replaced
    std::string m_damagedText; // its text, for when it cannot be linked aside
    std::string m_said;        // the last thing said about the file, said once
    LONG m_writeFailure = ERROR_SUCCESS;   // of the last write of a stored change
    // Under a save batch: the file lock taken by its first stored change, kept until Flush (so the
    // file cannot change meanwhile), and whether the tree holds changes the file has not.
    int m_heldLock = -1;
    bool m_pending = false;
};

// 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE.
Hive& HiveOf(int index);

} // namespace kobu::registry
