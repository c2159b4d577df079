// The registry over one text file per hive. See Registry.h for the file format and the write rules.

#include "win32/Registry.h"
#include "win32/RegistrySaveBatch.h"
#include "win32/KernelInternal.h"
#include "win32/RegistryStore.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace kobu::registry {

// ---------------------------------------------------------------------------------------------
// Names

std::string FoldName(std::string_view name)
{
    // Names are compared in folded form, so "Software" and "SOFTWARE" both become "software". A
    // name of plain ASCII takes the quick byte loop; a single byte of 0x80 or above sends the
    // whole name through Qt's Unicode case folding instead.
    bool ascii = true;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        std::string out(name);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toCaseFolded().toUtf8().toStdString();
}

// Empty parts are dropped, so doubled, leading and trailing backslashes make no difference:
// "\A\\B\" gives "A" and "B". An empty path gives no parts, which the callers below take to mean
// the key they started from. Because of this split a backslash cannot be part of a key name passed
// to the Reg functions.
std::vector<std::string> SplitPath(std::string_view path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// ---------------------------------------------------------------------------------------------
// Tree

RegValue* Node::FindValue(std::string_view name)
{
    const std::string folded = FoldName(name);
    for (auto& v : values)
        if (v.folded == folded)
            return &v;
    return nullptr;
}

// Expects a name that went through FoldName already, while FindValue folds its argument itself. A
// name passed here with its capitals would miss an existing key.
Node* Node::FindChild(const std::string& folded)
{
    auto it = subkeys.find(folded);
    return it == subkeys.end() ? nullptr : it->second.get();
}

// An existing value keeps its position and the spelling it was first given; just the type and
// bytes change. A new one goes to the end, so the indexes RegEnumValue hands out for the older
// values stay as they were.
void Node::SetValue(std::string_view name, DWORD type, const BYTE* data, size_t size)
{
    if (RegValue* v = FindValue(name)) {
        v->type = type;
        v->data.assign(data, data + size);
        return;
    }
    RegValue v;
    v.name = std::string(name);
    v.folded = FoldName(name);
    v.type = type;
    v.data.assign(data, data + size);
    values.push_back(std::move(v));
}

// Erasing moves the later values up by one, so their RegEnumValue indexes change. False means
// there was no such value.
bool Node::DeleteValue(std::string_view name)
{
    const std::string folded = FoldName(name);
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it->folded == folded) {
            values.erase(it);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Text form

namespace {

// First line of a store file. Serialize writes it, and Parse uses it to tell a store of this
// program from some other file found under the same path.
const char kMagic[] = "KOBU registry 1";

// The store is read line by line, so a raw line break inside a name or text would split an entry
// in two. Control bytes therefore become escapes (byte 0x01 is written as \x01), as do the quote
// and the backslash, while UTF-8 bytes pass unchanged. ParseQuoted is the inverse and must know
// each escape made here.
void AppendQuoted(std::string& out, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// A string value's bytes as text when they are one terminated UTF-8 string.
bool PlainString(const std::vector<BYTE>& d, std::string& text)
{
    if (d.empty() || d.back() != 0)
        return false;
    // The search leaves out the final byte, which is the terminator. A NUL found earlier means the
    // quoted form would not describe the bytes in the usual way, so AppendValue falls back to hex
    // and the data survives exactly.
    if (std::memchr(d.data(), 0, d.size() - 1) != nullptr)
        return false;
    if (!kobu::kernel::IsValidUtf8(d.data(), d.size() - 1))
        return false;
    text.assign(reinterpret_cast<const char*>(d.data()), d.size() - 1);
    return true;
}

// Builds the REG_MULTI_SZ layout: each string with its NUL, then one more NUL that closes the
// list. "a" and "b" give the bytes a 0 b 0 0; an empty list gives a single 0.
std::vector<BYTE> EncodeMulti(const std::vector<std::string>& items)
{
    std::vector<BYTE> d;
    for (const auto& s : items) {
        d.insert(d.end(), s.begin(), s.end());
        d.push_back(0);
    }
    d.push_back(0);
    return d;
}

// Splits REG_MULTI_SZ bytes into strings, and succeeds only when the strings would rebuild exactly
// the same bytes. False makes AppendValue write hex.
bool PlainMulti(const std::vector<BYTE>& d, std::vector<std::string>& items)
{
    items.clear();
    if (d.empty() || d.back() != 0)
        return false;
    size_t i = 0;
    while (i + 1 < d.size()) {
        // The last byte was checked to be NUL, so this search finds one at or before the end and
        // the pointer is not null.
        const void* z = std::memchr(d.data() + i, 0, d.size() - i);
        const size_t end = static_cast<const BYTE*>(z) - d.data();
        if (end == i || !kobu::kernel::IsValidUtf8(d.data() + i, end - i))
            return false;
        items.emplace_back(reinterpret_cast<const char*>(d.data() + i), end - i);
        i = end + 1;
    }
    // Catches data that split cleanly but was not in the standard layout: the two bytes a 0 yield
    // the item "a", which encodes to a 0 0, so the closing NUL would be added on reading. Such
    // data goes to hex instead.
    return EncodeMulti(items) == d;
}

void AppendHex(std::string& out, const std::vector<BYTE>& d)
{
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < d.size(); ++i) {
        if (i)
            out += ',';
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
}

// Writes one "name=data" line that ParseValueLine turns back into the same type and bytes. The
// readable forms are used when the bytes fit them exactly; otherwise the raw form "hex(type):" is
// taken, so a REG_SZ holding the lone byte 0x61 without a terminator becomes hex(1):61.
void AppendValue(std::string& out, const RegValue& v)
{
    // The default value has an empty name and is written as a bare @. A value really named "@" is
    // written in quotes, so the two cannot be confused.
    if (v.name.empty())
        out += '@';
    else
        AppendQuoted(out, v.name);
    out += '=';
    std::string text;
    std::vector<std::string> items;
    char num[32];
    if (v.type == REG_SZ && PlainString(v.data, text)) {
        AppendQuoted(out, text);
    } else if (v.type == REG_EXPAND_SZ && PlainString(v.data, text)) {
        out += "expand:";
        AppendQuoted(out, text);
    } else if (v.type == REG_MULTI_SZ && PlainMulti(v.data, items)) {
        out += "multi:";
        for (size_t i = 0; i < items.size(); ++i) {
            if (i)
                out += ',';
            AppendQuoted(out, items[i]);
        }
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t x;
        std::memcpy(&x, v.data.data(), 4);
        std::snprintf(num, sizeof num, "dword:%08x", x);
        out += num;
    } else if (v.type == REG_QWORD && v.data.size() == 8) {
        uint64_t x;
        std::memcpy(&x, v.data.data(), 8);
        std::snprintf(num, sizeof num, "qword:%016llx", static_cast<unsigned long long>(x));
        out += num;
    } else if (v.type == REG_BINARY) {
        out += "hex:";
        AppendHex(out, v.data);
    } else {
        std::snprintf(num, sizeof num, "hex(%x):", v.type);
        out += num;
        AppendHex(out, v.data);
    }
    out += '\n';
}

// Key names sit inside a [path] line, where control bytes would break the line format. They are
// written as % and two hex digits, and so is % itself to keep the reading unambiguous: "50%"
// becomes "50%25". A closing bracket needs no escape because Parse looks for the last one on the
// line.
void AppendKeyName(std::string& out, std::string_view name)
{
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '%' || c < 0x20 || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
}

// Writes a key, its values and then its subkeys, depth first, each with its full path in the
// section header.
void AppendNode(std::string& out, const Node& node, const std::string& path, bool isRoot)
{
    // The whole subtree is skipped here, which is right only while no stored key lies below an
    // implicit or volatile one. RegCreateKeyEx keeps that rule: it refuses a stored key under a
    // volatile parent and clears isImplicit along the path to a stored key.
    if (node.isVolatile || node.isImplicit)
        return;
    if (isRoot) {
        // Before any section, so that they are read back at the root.
        for (const auto& line : node.unreadLines) {
            out += line;
            out += '\n';
        }
    }
    // The root gets a section just when it has values; its path is empty, so the header is "[]",
    // which Parse resolves to the root again. Other keys are written even without values, or an
    // empty key would vanish at the next load.
    if (!isRoot || !node.values.empty()) {
        out += "\n[";
        out += path;
        out += "]\n";
        for (const auto& v : node.values)
            AppendValue(out, v);
        if (!isRoot) {
            for (const auto& line : node.unreadLines) {
                out += line;
                out += '\n';
            }
        }
    }
    // Headers use the spelling the key was created with, not the folded map key, so capitals
    // survive a save and reload.
    for (const auto& [folded, child] : node.subkeys) {
        std::string childPath = path;
        if (!isRoot)
            childPath += '\\';
        AppendKeyName(childPath, child->name);
        AppendNode(out, *child, childPath, false);
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted string at p (which points at the opening quote); advances p past the closing one.
bool ParseQuoted(std::string_view line, size_t& p, std::string& out)
{
    out.clear();
    if (p >= line.size() || line[p] != '"')
        return false;
    ++p;
    while (p < line.size()) {
        const char c = line[p++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape, so the line is malformed rather
        // than ending in a literal backslash.
        if (p >= line.size())
            return false;
        const char e = line[p++];
        switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            if (p + 2 > line.size())
                return false;
            const int h = HexDigit(line[p]), l = HexDigit(line[p + 1]);
            if (h < 0 || l < 0)
                return false;
            out += static_cast<char>(h * 16 + l);
            p += 2;
            break;
        }
        default: return false;
        }
    }
    return false;
}

// Reads pairs of hex digits separated by commas, as AppendHex writes them: "0a,ff" gives the bytes
// 10 and 255. Empty text is valid and gives no bytes, which is how an empty REG_BINARY is stored.
bool ParseHexBytes(std::string_view s, std::vector<BYTE>& out)
{
    out.clear();
    size_t p = 0;
    while (p < s.size()) {
        if (p + 2 > s.size())
            return false;
        const int h = HexDigit(s[p]), l = HexDigit(s[p + 1]);
        if (h < 0 || l < 0)
            return false;
        out.push_back(static_cast<BYTE>(h * 16 + l));
        p += 2;
        if (p < s.size()) {
            if (s[p] != ',')
                return false;
            ++p;
        }
    }
    return true;
}

// The digit limit keeps the result within the target width: 8 digits for 32 bits, 16 for 64. Fewer
// digits are accepted, so "1f" is read as 1 and then 1 * 16 + 15 = 31.
bool ParseHexNumber(std::string_view s, uint64_t& out, size_t maxDigits)
{
    if (s.empty() || s.size() > maxDigits)
        return false;
    out = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        out = out * 16 + static_cast<uint64_t>(d);
    }
    return true;
}

// Inverse of AppendValue. The line must not be empty, since its first character is read at once;
// Parse has skipped empty lines by then. On false v may be half filled and has to be discarded,
// and Parse keeps the original line instead.
bool ParseValueLine(std::string_view line, RegValue& v)
{
    size_t p = 0;
    std::string name;
    if (line[0] == '@') {
        p = 1;
    } else if (!ParseQuoted(line, p, name)) {
        return false;
    }
    if (p >= line.size() || line[p] != '=')
        return false;
    ++p;
    std::string_view rest = line.substr(p);
    v.name = name;
    v.folded = FoldName(name);
    std::string text;
    if (!rest.empty() && rest[0] == '"') {
        size_t q = 0;
        // Text left over after the closing quote makes the line unreadable rather than being
        // dropped, so that Parse keeps the whole line and the next save writes it back.
        if (!ParseQuoted(rest, q, text) || q != rest.size())
            return false;
        v.type = REG_SZ;
        v.data.assign(text.begin(), text.end());
        v.data.push_back(0);
        return true;
    }
    // Removes the prefix only when it matches, so the tests below can run one after another on the
    // same untouched text.
    auto starts = [&](std::string_view prefix) {
        if (rest.substr(0, prefix.size()) != prefix)
            return false;
        rest.remove_prefix(prefix.size());
        return true;
    };
    if (starts("expand:")) {
        size_t q = 0;
        if (!ParseQuoted(rest, q, text) || q != rest.size())
            return false;
        v.type = REG_EXPAND_SZ;
        v.data.assign(text.begin(), text.end());
        v.data.push_back(0);
        return true;
    }
    if (starts("multi:")) {
        std::vector<std::string> items;
        size_t q = 0;
        while (q < rest.size()) {
            if (!ParseQuoted(rest, q, text))
                return false;
            items.push_back(text);
            if (q < rest.size()) {
                if (rest[q] != ',')
                    return false;
                ++q;
            }
        }
        v.type = REG_MULTI_SZ;
        v.data = EncodeMulti(items);
        return true;
    }
    uint64_t x;
    if (starts("dword:")) {
        if (!ParseHexNumber(rest, x, 8))
            return false;
        const uint32_t d = static_cast<uint32_t>(x);
        v.type = REG_DWORD;
        v.data.resize(4);
        std::memcpy(v.data.data(), &d, 4);
        return true;
    }
    if (starts("qword:")) {
        if (!ParseHexNumber(rest, x, 16))
            return false;
        v.type = REG_QWORD;
        v.data.resize(8);
        std::memcpy(v.data.data(), &x, 8);
        return true;
    }
    if (starts("hex:")) {
        v.type = REG_BINARY;
        return ParseHexBytes(rest, v.data);
    }
    if (starts("hex(")) {
        // What remains is the type, "):" and the bytes. For hex(1):61 the rest is "1):61", the
        // marker is found at position 1, the type is 1 and the bytes start at position 3.
        const size_t close = rest.find("):");
        if (close == std::string_view::npos || !ParseHexNumber(rest.substr(0, close), x, 8))
            return false;
        v.type = static_cast<DWORD>(x);
        return ParseHexBytes(rest.substr(close + 2), v.data);
    }
    return false;
}

// Undoes AppendKeyName. A % that is not followed by two hex digits stays as it is, so "50%" is
// read as "50%" and "50%25" gives the same name.
std::string UnescapeKeyName(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() + 0 && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

std::string Serialize(const Node& root)
{
    std::string out = kMagic;
    out += '\n';
    AppendNode(out, root, std::string(), true);
    return out;
}

// Applied both to text that was read and to text about to be saved. Without the second use a save
// could produce a store that the next Refresh would refuse to read. The line length is counted
// without its newline.
LONG CheckBounds(std::string_view text)
{
    if (text.size() > kMaxStoreBytes)
        return ERROR_FILE_TOO_LARGE;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        if (end - pos > kMaxStoreLineBytes)
            return ERROR_FILE_TOO_LARGE;
        pos = end + 1;
    }
    return ERROR_SUCCESS;
}

// Lines that cannot be read are kept aside as they are: the rest of the store stays usable, and
// a write loses none of them.
std::unique_ptr<Node> Parse(std::string_view text, bool* ours)
{
    auto root = std::make_unique<Node>();
    Node* current = root.get();
    size_t pos = 0;
    // An empty text counts as a store of this program, so a missing or new file is not treated as
    // foreign. A carriage return after the first line is tolerated for files edited with other
    // line endings.
    if (ours)
        *ours = text.empty() || text.substr(0, text.find('\n')) == kMagic ||
                text.substr(0, text.find('\n')) == std::string(kMagic) + "\r";
    // While no key can be named, current is null and lines collect at the root. AppendNode writes
    // the root's lines ahead of the sections, with the unreadable header before the lines that
    // followed it, so they land in the same place when read again.
    auto keep = [&](std::string_view line) {
        (current ? current : root.get())->unreadLines.emplace_back(line);
    };
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        const bool first = pos == 0;
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || (first && line == kMagic))
            continue;
        if (line[0] == '[') {
            const size_t close = line.rfind(']');
            if (close == std::string_view::npos || close == 0) {
                // What follows belongs to a key that cannot be named: kept at the top.
                current = nullptr;
                keep(line);
                continue;
            }
            // A section header holds the full path from the root, so the walk restarts there and
            // creates whatever levels are still absent. A section that appears twice is merged
            // into one key, under the spelling met first.
            current = root.get();
            for (const auto& raw : SplitPath(line.substr(1, close - 1))) {
                const std::string name = UnescapeKeyName(raw);
                const std::string folded = FoldName(name);
                Node* child = current->FindChild(folded);
                if (!child) {
                    auto node = std::make_unique<Node>();
                    node->name = name;
                    child = node.get();
                    current->subkeys.emplace(folded, std::move(node));
                }
                current = child;
            }
            continue;
        }
        RegValue v;
        // Values ahead of the first section go to the root. When a name occurs twice in a key, the
        // later line replaces the earlier data through SetValue.
        if ((line[0] == '@' || line[0] == '"') && current && ParseValueLine(line, v))
            current->SetValue(v.name, v.type, v.data.data(), v.data.size());
        else
            keep(line);
    }
    return root;
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

std::atomic<KobuRegistryWriteHook> g_writeHook{nullptr};
// Number of open KobuRegistrySaveBatch objects in the process. While it is above zero, Hive::Write
// leaves the changed tree in memory and keeps the lock file locked until Flush.
std::atomic<int> g_saveBatches{0};

// Picks the first of KOBU_CONFIG_DIR (used as it is), XDG_CONFIG_HOME plus /kobu, and .config/kobu
// in the home folder; a variable set to nothing counts as unset. The environment is read at each
// call, so the folder can change while the program runs, and Refresh notices that by comparing
// paths.
std::string ConfigDir()
{
    if (const char* dir = std::getenv("KOBU_CONFIG_DIR"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/kobu";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        if (const passwd* pw = getpwuid(getuid()))
            home = pw->pw_dir;
    }
    return std::string(home ? home : "/tmp") + "/.config/kobu";
}

// Creates the missing levels from the top down; for "/a/b" it tries "/a" and then "/a/b". EEXIST
// is also reported for a plain file of that name, hence the final stat, which insists on a folder.
// New folders are accessible to the owner alone.
bool MakeDirs(const std::string& dir)
{
    std::string partial;
    size_t start = 0;
    while (start <= dir.size()) {
        size_t end = dir.find('/', start);
        if (end == std::string::npos)
            end = dir.size();
        partial = dir.substr(0, end);
        if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        start = end + 1;
    }
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A write may take fewer bytes than asked or be interrupted by a signal, so it continues from what
// was really written. On false a part of the data may already be in the file; the callers remove
// it.
bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

FileStamp StampOf(const struct stat& st)
{
    FileStamp s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    s.ctimeSec = st.st_ctim.tv_sec;
    s.ctimeNsec = st.st_ctim.tv_nsec;
    return s;
}

} // namespace

// Two missing files are equal whatever their other fields hold. Save replaces the file by rename,
// which brings a new inode, so a store saved by another process is noticed even if its size and
// times happen to match.
bool FileStamp::operator==(const FileStamp& o) const
{
    if (exists != o.exists)
        return false;
    if (!exists)
        return true;
    return dev == o.dev && ino == o.ino && size == o.size && mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec &&
           ctimeSec == o.ctimeSec && ctimeNsec == o.ctimeNsec;
}

Hive::Hive(const char* base) : m_base(base), m_root(std::make_unique<Node>()) {}

std::string Hive::FilePath() const { return ConfigDir() + "/" + m_base + ".reg"; }

// Turns a stored key that left the file into the implicit path to its volatile keys; false when
// there are none below it.
static bool KeepVolatileOnly(Node& node)
{
    // Returns false for a key that leads to nothing volatile, and the parent then erases it.
    // Values are cleared because they came from the file. A volatile child is kept whole, without
    // descending into it.
    node.isImplicit = true;
    node.values.clear();
    for (auto it = node.subkeys.begin(); it != node.subkeys.end();) {
        if (it->second->isVolatile || KeepVolatileOnly(*it->second))
            ++it;
        else
            it = node.subkeys.erase(it);
    }
    return !node.subkeys.empty();
}

// Keeps the volatile keys of the old tree (with the implicit keys leading to them) in the new one.
// The registrations of this process outlive a stored key that another process (or a change of the
// configuration folder) took away.
static void Graft(Node& from, Node& to)
{
    for (auto& [folded, child] : from.subkeys) {
        Node* same = to.FindChild(folded);
        // The node moves over with its whole subtree. If the freshly read file now holds a stored
        // key of that name, the stored one stays and the volatile one is dropped.
        if (child->isVolatile) {
            if (!same)
                to.subkeys.emplace(folded, std::move(child));
        } else if (same) {
            Graft(*child, *same);
        } else if (child->isImplicit || KeepVolatileOnly(*child)) {
            // Reached when the file no longer has this key but volatile keys hang below it. The
            // key survives as a mere path to them and, being implicit, is not written back into
            // the file.
            child->isImplicit = true;
            to.subkeys.emplace(folded, std::move(child));
        }
    }
}

// Brings m_root in line with the file, rereading when the path or the stamp changed. The caller
// must hold m_mutex. The tree is replaced by a new one, so Node pointers taken earlier are invalid
// afterwards; that is why handles store paths instead of nodes.
void Hive::Refresh()
{
    const std::string path = FilePath();
    // Under the batch's lock the file is as this process left it.
    if (m_heldLock >= 0 && m_loaded && path == m_loadedPath)
        return;
    struct stat st;
    FileStamp now;
    const bool present = stat(path.c_str(), &st) == 0;
    if (present)
        now = StampOf(st);
    if (m_loaded && path == m_loadedPath && now == m_stamp)
        return;

    std::string text;
    FileStamp readStamp;
    LONG unreadable = ERROR_SUCCESS;
    // Only a plain "no such file" means an empty store. Other failures of stat go through the open
    // below to obtain an error code, which makes the hive unreadable and so blocks writing.
    if (present || errno != ENOENT) {
        // Never blocks on a FIFO, never takes a device or folder for the store.
        const DWORD lastError = GetLastError();
        const int fd = KobuOpenFileForReading(path.c_str());
        unreadable = fd < 0 ? static_cast<LONG>(GetLastError()) : ERROR_SUCCESS;
        SetLastError(lastError);
        if (fd >= 0) {
            // The stamp is taken from the open descriptor, so it describes the very file whose
            // bytes are read, even if another process renames a new one into place after the first
            // stat.
            if (fstat(fd, &st) == 0)
                readStamp = StampOf(st);
            if (readStamp.size > static_cast<long long>(kMaxStoreBytes))
                unreadable = ERROR_FILE_TOO_LARGE;
            char buf[65536];
            while (unreadable == ERROR_SUCCESS) {
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    unreadable = static_cast<LONG>(KobuWin32ErrorFromErrno(errno));
                if (n <= 0)
                    break;
                text.append(buf, static_cast<size_t>(n));
                // The size was checked before reading, but the file may grow meanwhile, so the
                // limit is applied to the collected bytes too.
                if (text.size() > kMaxStoreBytes)
                    unreadable = ERROR_FILE_TOO_LARGE;
            }
            close(fd);
        }
        if (unreadable == ERROR_SUCCESS)
            unreadable = CheckBounds(text);
        // A partly read text must not be parsed, or half a store would pass for the whole. The
        // swap also gives its memory back. Parse then returns an empty tree, and readers get their
        // defaults.
        if (unreadable != ERROR_SUCCESS)
            std::string().swap(text);
    }
    // A failed write belongs to the file it was meant for.
    if (path != m_loadedPath)
        m_writeFailure = ERROR_SUCCESS;
    bool ours = true;
    std::unique_ptr<Node> fresh = Parse(text, &ours);
    // Must run before m_root is replaced: it moves this process's volatile keys out of the old
    // tree, which is destroyed on the next line.
    Graft(*m_root, *fresh);
    m_root = std::move(fresh);
    // After a failure the stamp from the path is remembered, so an unchanged unreadable file is
    // not opened again at each access; a change to it triggers a new attempt.
    m_stamp = unreadable == ERROR_SUCCESS ? readStamp : now;
    m_loadedPath = path;
    m_loaded = true;
    m_unreadable = unreadable;
    m_damaged = !ours;
    // The foreign file's text is kept for KeepDamaged, which may have to write it out as a copy
    // before the first save.
    m_damagedText = ours ? std::string() : std::move(text);
    if (unreadable != ERROR_SUCCESS) {
        const int err = KobuErrnoOfError(static_cast<DWORD>(unreadable));
        Say(path + " cannot be read (" + (err ? KobuErrnoText(err) : "error " + std::to_string(unreadable)) +
            "): the defaults are used and the file is left as it is");
    }
    else if (m_damaged)
        Say(path + " is not a settings store of this program: a dated copy is kept beside it before it is "
                   "written");
}

LONG Hive::Unreadable()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Refresh();
    return m_unreadable;
}

// Refreshes first, so the answer describes the file as it is now and not as it was at the last
// registry call. writeFailure is the result of the latest save to this path.
KobuRegistryStore Hive::State()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Refresh();
    KobuRegistryStore state;
    state.path = FilePath();
    state.unreadable = m_unreadable;
    state.foreign = m_damaged;
    state.writeFailure = m_writeFailure;
    return state;
}

void Hive::Say(const std::string& text)
{
    // Refresh can meet the same trouble many times over, so a message equal to the previous one is
    // not printed again.
    if (text == m_said)
        return;
    m_said = text;
    std::fprintf(stderr, "KOBU: settings: %s.\n", text.c_str());
}

// Runs in Save before the foreign file is replaced; an error here stops the save and leaves that
// file in place. The copy is named after the path with a time stamp and ".bad"; if that name is
// taken, "-1", "-2" and so on up to "-99" are tried before the stamp's end.
LONG Hive::KeepDamaged(const std::string& path)
{
    if (!m_damaged)
        return ERROR_SUCCESS;
    const time_t now = std::time(nullptr);
    tm local{};
    char date[32] = {};
    std::strftime(date, sizeof date, ".%Y%m%d-%H%M%S", localtime_r(&now, &local));
    const std::string stem = path + date;
    for (int n = 0; n < 100; ++n) {
        const std::string bad = stem + (n ? "-" + std::to_string(n) : std::string()) + ".bad";
        // A second name for the file that is about to be replaced, else a copy of what was read.
        if (link(path.c_str(), bad.c_str()) == 0) {
            m_damaged = false;
            return ERROR_SUCCESS;
        }
        if (errno == EEXIST)
            continue;
        if (errno == ENOENT) {
            m_damaged = false; // gone meanwhile: nothing to keep
            return ERROR_SUCCESS;
        }
        // Reached when linking fails for another reason, for instance on a file system without
        // hard links. O_EXCL makes sure an existing copy is not overwritten.
        const int fd = open(bad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return ERROR_CANTWRITE;
        }
        const bool ok = WriteAll(fd, m_damagedText) && fsync(fd) == 0;
        close(fd);
        if (!ok) {
            unlink(bad.c_str());
            return ERROR_CANTWRITE;
        }
        m_damaged = false;
        return ERROR_SUCCESS;
    }
    return ERROR_CANTWRITE;
}

// Forces the next Refresh to read the file. m_root is left alone on purpose, since Refresh still
// has to graft the volatile keys from it.
void Hive::Invalidate() { m_loaded = false; }

// Keys have no times of their own, so the file's modification time stands in for them, and zero
// when there is no file.
FILETIME Hive::FileTime() const
{
    FILETIME ft{0, 0};
    if (!m_stamp.exists)
        return ft;
    // FILETIME counts units of 100 ns from the start of 1601, Unix time counts seconds from 1970;
    // the added constant is the distance in seconds. A modification time of 0 gives
    // 116444736000000000, split into high 0x019DB1DE and low 0xD53E8000.
    const uint64_t t = (static_cast<uint64_t>(m_stamp.mtimeSec) + 11644473600ull) * 10000000ull +
                       static_cast<uint64_t>(m_stamp.mtimeNsec) / 100;
    ft.dwLowDateTime = static_cast<DWORD>(t);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    return ft;
}

// Writes the tree to a temporary file and renames it over the store, so a reader sees either the
// old file or the complete new one. Callers hold m_mutex and go through the lock file, which also
// keeps two processes from sharing the temporary name.
LONG Hive::Save()
{
    const std::string dir = ConfigDir();
    if (!MakeDirs(dir))
        return ERROR_CANTWRITE;
    const std::string path = dir + "/" + m_base + ".reg";
    const std::string temp = path + ".tmp";
    const std::string text = Serialize(*m_root);
    // Checked before the disk is touched: a tree too large to be read back is refused while the
    // old store is still in place.
    if (const LONG bounds = CheckBounds(text); bounds != ERROR_SUCCESS)
        return bounds;
    if (const LONG kept = KeepDamaged(path); kept != ERROR_SUCCESS)
        return kept;
    // Whatever a crashed writer or anyone else left under the temporary name goes first.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return ERROR_CANTWRITE;
    // The data is forced to disk ahead of the rename. In the other order a crash could leave the
    // store's name pointing at a file whose contents never arrived.
    const bool ok = WriteAll(fd, text) && fsync(fd) == 0;
    close(fd);
    if (!ok) {
        unlink(temp.c_str());
        return ERROR_CANTWRITE;
    }
    // Called at the point where the new file is complete under its temporary name and the old
    // store is still in place.
    if (KobuRegistryWriteHook hook = g_writeHook.load())
        hook(temp.c_str());
    if (rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return ERROR_CANTWRITE;
    }
    // Syncing the folder makes the rename itself durable. The store is already in place by now, so
    // a failure here does not fail the save.
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    struct stat st;
    // Remembering the stamp of the file just written keeps the next Refresh from rereading this
    // process's own save.
    m_stamp = stat(path.c_str(), &st) == 0 ? StampOf(st) : FileStamp{};
    m_loadedPath = path;
    m_damagedText.clear();
    return ERROR_SUCCESS;
}

// The mutex stays held while op runs and is not recursive, so op must not call back into the same
// hive. The Node it gets is valid for the duration of the call only.
LONG Hive::Read(const std::function<LONG(Node& root)>& op)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Refresh();
    return op(*m_root);
}

// Runs op up to twice. The first pass, with apply false, checks for errors and reports whether the
// file would change; the second applies. Changes to volatile keys alone, and values set to what
// they already hold, thus need neither lock nor save. Since op can run twice, it must set its
// outputs afresh and not consume what it captured.
LONG Hive::Write(const WriteOp& op)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Refresh();
    bool persistentChange = false;
    LONG result = op(*m_root, false, persistentChange);
    if (result != ERROR_SUCCESS)
        return result;
    if (!persistentChange)
        return op(*m_root, true, persistentChange);

    // A fresh descriptor for every write: flock belongs to the open file, which a forked child
    // would otherwise share with its parent.
    int lockFd = m_heldLock;
    if (lockFd < 0) {
        const std::string dir = ConfigDir();
        if (!MakeDirs(dir))
            return ERROR_CANTWRITE;
        lockFd = open((dir + "/" + m_base + ".lock").c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
        if (lockFd < 0)
            return ERROR_CANTWRITE;
        // Waits until a process holding the lock lets go, and starts over when a signal interrupts
        // the wait.
        while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Another process may have saved between the first pass and getting the lock. Reading
        // again here keeps its changes from being overwritten by an outdated tree, and it is why
        // op evaluates everything anew below.
        Refresh();
    }
    // A store that could not be read is never written over.
    if (m_unreadable != ERROR_SUCCESS) {
        if (lockFd != m_heldLock)
            close(lockFd);
        return m_unreadable;
    }
    persistentChange = false;
    result = op(*m_root, true, persistentChange);
    // Stays true once set, so a later operation in the same batch that fails or changes nothing
    // does not lose the save owed to earlier ones.
    m_pending = m_pending || (result == ERROR_SUCCESS && persistentChange);
    if (m_pending && g_saveBatches.load() > 0) {
        // The descriptor stays open and locked across calls, so other processes wait until the
        // batch ends. Flush saves the tree and closes it.
        m_heldLock = lockFd;
        return result;
    }
    if (m_pending) {
        m_pending = false;
        const LONG saved = Save();
        m_writeFailure = saved;
        if (saved != ERROR_SUCCESS) {
            // Give up the change: the tree goes back to what the file holds.
            m_heldLock = -1;
            Invalidate();
            Refresh();
            result = saved;
        }
    }
    m_heldLock = -1;
    close(lockFd);
    return result;
}

// Performs the save a batch has put off and lets go of the lock. Without a held lock nothing is
// owed. If the save fails, the tree is read back from the file, which drops all the stored changes
// of the batch, not just the last one.
LONG Hive::Flush()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const int lockFd = m_heldLock;
    if (lockFd < 0)
        return ERROR_SUCCESS;
    m_heldLock = -1;
    LONG saved = ERROR_SUCCESS;
    if (m_pending) {
        m_pending = false;
        saved = Save();
        m_writeFailure = saved;
        if (saved != ERROR_SUCCESS) {
            Invalidate();
            Refresh();
        }
    }
    close(lockFd);
    return saved;
}

// The order of this array is relied on by Resolve, which derives the index from the predefined
// handle, and by KobuRegistryStoreState and the batch's End, which use 0 to 2.
Hive& HiveOf(int index)
{
    static Hive hives[3] = {Hive("HKCR"), Hive("HKCU"), Hive("HKLM")};
    return hives[index];
}

} // namespace kobu::registry

// ---------------------------------------------------------------------------------------------
// The platform's functions

using namespace kobu::registry;

namespace {

constexpr uint32_t kHandleMagic = 0x4B524547; // "KREG"

// A handle is a hive plus a path of folded names, looked up again at each use. A Node pointer
// would dangle as soon as Refresh swaps the tree or the key is deleted; with a path the lookup
// fails and the caller gets ERROR_KEY_DELETED.
struct RegHandle : HKEY__ {
    uint32_t magic = kHandleMagic;
    Hive* hive = nullptr;
    std::vector<std::string> path; // folded names from the hive's root
    REGSAM access = 0;
};

std::mutex g_handleMutex;
// The handles that are open now, guarded by g_handleMutex. Looking a pointer up here does not
// touch what it points to, so a closed or made-up handle is refused before it is dereferenced.
std::unordered_set<RegHandle*>& LiveHandles()
{
    static std::unordered_set<RegHandle*> handles;
    return handles;
}

struct KeyRef {
    Hive* hive = nullptr;
    std::vector<std::string> path;
    REGSAM access = 0;
};

// Turns the generic rights into registry rights when the handle is made, so later checks need to
// test just the specific bits. The 32/64-bit view flags are removed because there is one view
// here.
REGSAM EffectiveAccess(REGSAM sam)
{
    REGSAM a = sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    if (a & (GENERIC_ALL | MAXIMUM_ALLOWED))
        a |= KEY_ALL_ACCESS;
    if (a & GENERIC_READ)
        a |= KEY_READ;
    if (a & GENERIC_WRITE)
        a |= KEY_WRITE;
    return a;
}

// Translates a handle into a copy of its hive, path and rights. The copy lets the operation go on
// without g_handleMutex, even if another thread closes the handle meanwhile.
LONG Resolve(HKEY key, KeyRef& ref)
{
    const auto v = reinterpret_cast<ULONG_PTR>(key);
    if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        // The low four bits of a predefined handle select the hive, so they have to match the
        // order in HiveOf.
        ref.hive = &HiveOf(static_cast<int>(v & 0xF));
        ref.path.clear();
        ref.access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    if (!key)
        return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(g_handleMutex);
    auto* h = static_cast<RegHandle*>(key);
    if (!LiveHandles().count(h))
        return ERROR_INVALID_HANDLE;
    ref.hive = h->hive;
    ref.path = h->path;
    ref.access = h->access;
    return ERROR_SUCCESS;
}

HKEY NewHandle(Hive* hive, std::vector<std::string> path, REGSAM access)
{
    auto* h = new RegHandle;
    h->hive = hive;
    h->path = std::move(path);
    h->access = EffectiveAccess(access);
    std::lock_guard<std::mutex> guard(g_handleMutex);
    LiveHandles().insert(h);
    return h;
}

// An empty path gives the root. Null means that some key on the way is missing.
Node* Walk(Node& root, const std::vector<std::string>& path)
{
    Node* n = &root;
    for (const auto& folded : path) {
        n = n->FindChild(folded);
        if (!n)
            return nullptr;
    }
    return n;
}

// Runs op on the key hKey names once the handle was opened with access (0 asks for none); a key
// deleted under the handle gives ERROR_KEY_DELETED.
LONG ReadKey(HKEY hKey, REGSAM access, const std::function<LONG(Node& key, const KeyRef& ref)>& op)
{
    KeyRef ref;
    if (LONG r = Resolve(hKey, ref))
        return r;
    // The test passes if the handle has at least one of the requested bits, so callers ask for a
    // single right.
    if (access && !(ref.access & access))
        return ERROR_ACCESS_DENIED;
    return ref.hive->Read([&](Node& root) -> LONG {
        Node* n = Walk(root, ref.path);
        return n ? op(*n, ref) : ERROR_KEY_DELETED;
    });
}

void AppendFolded(std::vector<std::string>& path, LPCSTR sub)
{
    if (!sub)
        return;
    for (const auto& part : SplitPath(sub))
        path.push_back(FoldName(part));
}

std::string_view ValueName(LPCSTR name) { return name ? std::string_view(name) : std::string_view(); }

// Copies a stored value out as RegQueryValueEx does.
LONG CopyOut(const RegValue& v, LPDWORD type, LPBYTE data, LPDWORD cbData)
{
    if (type)
        *type = v.type;
    const DWORD size = static_cast<DWORD>(v.data.size());
    // Without a buffer this is a size query: the caller learns the number of bytes and calls
    // again. A buffer that is too small gets the same answer with ERROR_MORE_DATA and stays
    // untouched: a 10-byte value and room for 4 sets the count to 10.
    if (!data) {
        if (cbData)
            *cbData = size;
        return ERROR_SUCCESS;
    }
    if (!cbData)
        return ERROR_INVALID_PARAMETER;
    if (*cbData < size) {
        *cbData = size;
        return ERROR_MORE_DATA;
    }
    if (size)
        std::memcpy(data, v.data.data(), size);
    *cbData = size;
    return ERROR_SUCCESS;
}

// The count includes the terminator on the way in and leaves it out on the way back: "Run" needs
// room for 4 and returns 3. If the room is too small, the count is left unchanged.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD cch)
{
    if (!buffer || !cch)
        return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *cch)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

} // namespace

void KobuRegistrySetWriteHook(KobuRegistryWriteHook hook) { g_writeHook.store(hook); }

KobuRegistrySaveBatch::KobuRegistrySaveBatch() { ++g_saveBatches; }

KobuRegistrySaveBatch::~KobuRegistrySaveBatch() { End(); }

// Returns the first error among the saves. May be called before the destructor to learn the
// result; m_open makes the second call do nothing, so the counter drops once per batch.
LONG KobuRegistrySaveBatch::End()
{
    if (!m_open)
        return ERROR_SUCCESS;
    m_open = false;
    LONG first = ERROR_SUCCESS;
    // Batches may nest or overlap between threads, and the last one to end does the saving. Write
    // tests the counter while holding the hive's mutex, which Flush also takes, so a write that
    // still saw an open batch has stored its pending state before Flush looks. A failing hive does
    // not keep the others from being saved.
    if (--g_saveBatches == 0)
        for (int hive = 0; hive < 3; ++hive) {
            const LONG saved = HiveOf(hive).Flush();
            if (first == ERROR_SUCCESS)
                first = saved;
        }
    return first;
}

KobuRegistryStore KobuRegistryStoreState(HKEY hive)
{
    // Handles other than the two named here are answered with the state of the current user's
    // hive.
    const int index = hive == HKEY_CLASSES_ROOT ? 0 : hive == HKEY_LOCAL_MACHINE ? 2 : 1;
    return HiveOf(index).State();
}

LSTATUS RegCreateKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD dwOptions, REGSAM samDesired, const void*,
                       PHKEY phkResult, LPDWORD lpdwDisposition)
{
    if (!phkResult || !lpSubKey)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyRef ref;
    if (LONG r = Resolve(hKey, ref))
        return r;
    const std::vector<std::string> parts = SplitPath(lpSubKey);
    const bool makeVolatile = (dwOptions & REG_OPTION_VOLATILE) != 0;
    std::vector<std::string> path = ref.path;
    for (const auto& p : parts)
        path.push_back(FoldName(p));
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    // This can run twice, so the outcome is computed from scratch in each pass: another process
    // may have created part of the path in between. parts and path are only read here; path is
    // moved into the handle after Write is done.
    const LONG r = ref.hive->Write([&](Node& root, bool apply, bool& persistentChange) -> LONG {
        if (!Walk(root, ref.path))
            return ERROR_KEY_DELETED;
        // The existing part of the path, and whether a stored key would pass through implicit ones.
        Node* probe = &root;
        bool throughImplicit = false;
        size_t existing = 0;
        for (; existing < path.size(); ++existing) {
            Node* c = probe->FindChild(path[existing]);
            if (!c)
                break;
            throughImplicit = throughImplicit || c->isImplicit;
            probe = c;
        }
        const size_t missing = path.size() - existing;
        if (missing > 0) {
            // The right is demanded when the first missing level lies directly under the handle's
            // own key.
            if (!(ref.access & KEY_CREATE_SUB_KEY) && existing == ref.path.size())
                return ERROR_ACCESS_DENIED;
            if (probe->isVolatile && !makeVolatile)
                return ERROR_CHILD_MUST_BE_VOLATILE;
        }
        // Opening a key that exists changes no file, unless the path runs through implicit keys:
        // asking for a stored key turns those into stored ones, and they must then be written.
        persistentChange = !makeVolatile && (missing > 0 || throughImplicit);
        disposition = missing > 0 ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        if (!apply)
            return ERROR_SUCCESS;
        Node* n = &root;
        for (size_t i = 0; i < path.size(); ++i) {
            Node* c = n->FindChild(path[i]);
            if (!c) {
                auto node = std::make_unique<Node>();
                // i starts at the hive's root while parts starts below the handle's key, hence the
                // offset. It cannot go negative, because the handle's own path was found above.
                // The node gets the caller's spelling and the map the folded one.
                node->name = parts[i - ref.path.size()];
                const bool last = i + 1 == path.size();
                if (makeVolatile) {
                    // Only the key asked for is volatile, plus whatever lies under a volatile
                    // parent; new levels leading to it are implicit. With just A present, a
                    // volatile A\B\C makes B implicit and C volatile, so neither reaches the file.
                    node->isVolatile = last || n->isVolatile;
                    node->isImplicit = !node->isVolatile;
                }
                c = node.get();
                n->subkeys.emplace(path[i], std::move(node));
            } else if (!makeVolatile) {
                c->isImplicit = false;
            }
            n = c;
        }
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS)
        return r;
    *phkResult = NewHandle(ref.hive, std::move(path), samDesired);
    if (lpdwDisposition)
        *lpdwDisposition = disposition;
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKey(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult)
{
    return RegCreateKeyEx(hKey, lpSubKey ? lpSubKey : "", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, phkResult, nullptr);
}

// Opening creates nothing, so it goes through Read and takes no lock file. A null or empty subkey
// gives a second, independent handle to the same key, with its own rights.
LSTATUS RegOpenKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyRef ref;
    if (LONG r = Resolve(hKey, ref))
        return r;
    std::vector<std::string> path = ref.path;
    AppendFolded(path, lpSubKey);
    const LONG r = ref.hive->Read([&](Node& root) -> LONG {
        if (!Walk(root, ref.path))
            return ERROR_KEY_DELETED;
        return Walk(root, path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
    if (r != ERROR_SUCCESS)
        return r;
    *phkResult = NewHandle(ref.hive, std::move(path), samDesired);
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKey(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult)
{
    return RegOpenKeyEx(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

// Predefined keys have no RegHandle behind them, so closing them does nothing and succeeds. For
// others, erasing from the set decides who deletes: a second close finds nothing and gets
// ERROR_INVALID_HANDLE.
LSTATUS RegCloseKey(HKEY hKey)
{
    if (hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(g_handleMutex);
    auto* h = static_cast<RegHandle*>(hKey);
    if (!hKey || !LiveHandles().erase(h))
        return ERROR_INVALID_HANDLE;
    delete h;
    return ERROR_SUCCESS;
}

// Checks the handle and nothing more, since Hive::Write has saved a change before it returns when
// no save batch is open.
LSTATUS RegFlushKey(HKEY hKey)
{
    KeyRef ref;
    return Resolve(hKey, ref);
}

LSTATUS RegQueryValueEx(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    return ReadKey(hKey, KEY_QUERY_VALUE, [&](Node& n, const KeyRef&) -> LONG {
        const RegValue* v = n.FindValue(ValueName(lpValueName));
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        return CopyOut(*v, lpType, lpData, lpcbData);
    });
}

LSTATUS RegSetValueEx(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    KeyRef ref;
    if (LONG r = Resolve(hKey, ref))
        return r;
    if (!(ref.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    // A null pointer is accepted with a length of zero, which stores a value without data.
    if (!lpData && cbData)
        return ERROR_NOACCESS;
    return ref.hive->Write([&](Node& root, bool apply, bool& persistentChange) -> LONG {
        Node* n = Walk(root, ref.path);
        if (!n)
            return ERROR_KEY_DELETED;
        // A value the store already holds, in a stored key, leaves the file as it is: no rewrite.
        bool throughImplicit = false;
        for (Node* p = &root; const auto& folded : ref.path) {
            // p cannot become null here, because Walk has just found the same path.
            p = p->FindChild(folded);
            throughImplicit = throughImplicit || p->isImplicit;
        }
        const RegValue* held = n->FindValue(ValueName(lpValueName));
        const bool same = held && held->type == dwType && held->data.size() == cbData &&
                          (cbData == 0 || std::memcmp(held->data.data(), lpData, cbData) == 0);
        persistentChange = !n->isVolatile && (!same || throughImplicit);
        if (apply) {
            // A value makes an implicit key (and the implicit keys above it) stored keys.
            Node* p = &root;
            for (const auto& folded : ref.path) {
                p = p->FindChild(folded);
                p->isImplicit = false;
            }
            n->SetValue(ValueName(lpValueName), dwType, lpData, cbData);
        }
        return ERROR_SUCCESS;
    });
}

// Works as two separate writes, so without a save batch a new key and its value are saved one
// after the other. If setting the value fails, a key created for it remains.
LSTATUS RegSetKeyValue(HKEY hKey, LPCSTR lpSubKey, LPCSTR lpValueName, DWORD dwType, LPCVOID lpData, DWORD cbData)
{
    HKEY sub = nullptr;
    LONG r = RegCreateKeyEx(hKey, lpSubKey ? lpSubKey : "", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                            nullptr, &sub, nullptr);
    if (r != ERROR_SUCCESS)
        return r;
    r = RegSetValueEx(sub, lpValueName, 0, dwType, static_cast<const BYTE*>(lpData), cbData);
    RegCloseKey(sub);
    return r;
}

LSTATUS RegDeleteValue(HKEY hKey, LPCSTR lpValueName)
{
    KeyRef ref;
    if (LONG r = Resolve(hKey, ref))
        return r;
    if (!(ref.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    return ref.hive->Write([&](Node& root, bool apply, bool& persistentChange) -> LONG {
        Node* n = Walk(root, ref.path);
        if (!n)
            return ERROR_KEY_DELETED;
        // Tested in both passes: the first spares the lock when there is nothing to delete, the
        // second covers a value that another process removed before the lock was gained.
        if (!n->FindValue(ValueName(lpValueName)))
            return ERROR_FILE_NOT_FOUND;
        persistentChange = !n->isVolatile && !n->isImplicit;
        if (apply)
            n->DeleteValue(ValueName(lpValueName));
        return ERROR_SUCCESS;
    });
}

namespace {

// An empty subkey names the handle's own key. The key is removed through its parent, whose map
// owns it and with it everything below. Handles still open on deleted keys answer
// ERROR_KEY_DELETED from then on.
LONG DeleteKey(HKEY hKey, LPCSTR lpSubKey, bool wholeTree)
{
    KeyRef ref;
    if (LONG r = Resolve(hKey, ref))
        return r;
    std::vector<std::string> path = ref.path;
    AppendFolded(path, lpSubKey);
    return ref.hive->Write([&](Node& root, bool apply, bool& persistentChange) -> LONG {
        if (!Walk(root, ref.path))
            return ERROR_KEY_DELETED;
        if (path.empty())
            return ERROR_ACCESS_DENIED; // a hive's root stays
        Node* parent = Walk(root, std::vector<std::string>(path.begin(), path.end() - 1));
        Node* target = parent ? parent->FindChild(path.back()) : nullptr;
        if (!target)
            return ERROR_FILE_NOT_FOUND;
        // RegDeleteKey refuses a key that still has subkeys; RegDeleteTree with a subkey passes
        // wholeTree and takes them along.
        if (!wholeTree && !target->subkeys.empty())
            return ERROR_ACCESS_DENIED;
        // Volatile and implicit keys are not in the file, so removing them needs no save.
        persistentChange = !target->isVolatile && !target->isImplicit;
        if (apply)
            parent->subkeys.erase(path.back());
        return ERROR_SUCCESS;
    });
}

} // namespace

LSTATUS RegDeleteKey(HKEY hKey, LPCSTR lpSubKey)
{
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    return DeleteKey(hKey, lpSubKey, false);
}

LSTATUS RegDeleteKeyEx(HKEY hKey, LPCSTR lpSubKey, REGSAM, DWORD) { return RegDeleteKey(hKey, lpSubKey); }

LSTATUS RegDeleteTree(HKEY hKey, LPCSTR lpSubKey)
{
    if (lpSubKey)
        return DeleteKey(hKey, lpSubKey, true);
    // Without a subkey the key stays and loses its values and subkeys.
    KeyRef ref;
    if (LONG r = Resolve(hKey, ref))
        return r;
    return ref.hive->Write([&](Node& root, bool apply, bool& persistentChange) -> LONG {
        Node* n = Walk(root, ref.path);
        if (!n)
            return ERROR_KEY_DELETED;
        persistentChange = !n->isVolatile && !n->isImplicit;
        if (apply) {
            n->values.clear();
            n->subkeys.clear();
        }
        return ERROR_SUCCESS;
    });
}

// The index is a position at the time of the call. A caller that deletes keys while enumerating
// shifts the rest down and should ask for index 0 again instead of counting up.
LSTATUS RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                     LPDWORD lpcchClass, FILETIME* lpftLastWriteTime)
{
    return ReadKey(hKey, KEY_ENUMERATE_SUB_KEYS, [&](Node& n, const KeyRef& ref) -> LONG {
        if (dwIndex >= n.subkeys.size())
            return ERROR_NO_MORE_ITEMS;
        auto it = n.subkeys.begin();
        std::advance(it, dwIndex);
        if (LONG r = CopyName(it->second->name, lpName, lpcchName))
            return r;
        if (lpClass && lpcchClass && *lpcchClass > 0) {
            lpClass[0] = '\0';
            *lpcchClass = 0;
        }
        // This is the time of the whole store file, so the keys of a hive all report the same one.
        if (lpftLastWriteTime)
            *lpftLastWriteTime = ref.hive->FileTime();
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumKey(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName)
{
    // The count is passed on as a local copy, so the caller does not learn the length of the name,
    // just whether it fitted.
    DWORD cch = cchName;
    return RegEnumKeyEx(hKey, dwIndex, lpName, &cch, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValue(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                     LPBYTE lpData, LPDWORD lpcbData)
{
    return ReadKey(hKey, KEY_QUERY_VALUE, [&](Node& n, const KeyRef&) -> LONG {
        if (dwIndex >= n.values.size())
            return ERROR_NO_MORE_ITEMS;
        const RegValue& v = n.values[dwIndex];
        // The name is copied before the data. If the data does not fit, the name and its count
        // have been overwritten already, and the count now leaves out the terminator, so it must
        // be set again before a retry.
        if (LONG r = CopyName(v.name, lpValueName, lpcchValueName))
            return r;
        return CopyOut(v, lpType, lpData, lpcbData);
    });
}

LSTATUS RegQueryInfoKey(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                        LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                        LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                        FILETIME* lpftLastWriteTime)
{
    // Asks for no particular right, so a handle opened with any access can be queried.
    return ReadKey(hKey, 0, [&](Node& n, const KeyRef& ref) -> LONG {
        if (lpClass && lpcchClass && *lpcchClass > 0)
            lpClass[0] = '\0';
        if (lpcchClass)
            *lpcchClass = 0;
        // The name lengths leave out the terminator, so a buffer needs one more. The data length
        // is in bytes and includes a terminator that is stored with a string.
        DWORD maxKey = 0, maxName = 0, maxData = 0;
        for (const auto& [folded, child] : n.subkeys)
            maxKey = std::max<DWORD>(maxKey, static_cast<DWORD>(child->name.size()));
        for (const auto& v : n.values) {
            maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
            maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v.data.size()));
        }
        if (lpcSubKeys)
            *lpcSubKeys = static_cast<DWORD>(n.subkeys.size());
        if (lpcbMaxSubKeyLen)
            *lpcbMaxSubKeyLen = maxKey;
        if (lpcbMaxClassLen)
            *lpcbMaxClassLen = 0;
        if (lpcValues)
            *lpcValues = static_cast<DWORD>(n.values.size());
        if (lpcbMaxValueNameLen)
            *lpcbMaxValueNameLen = maxName;
        if (lpcbMaxValueLen)
            *lpcbMaxValueLen = maxData;
        if (lpcbSecurityDescriptor)
            *lpcbSecurityDescriptor = 0;
        if (lpftLastWriteTime)
            *lpftLastWriteTime = ref.hive->FileTime();
        return ERROR_SUCCESS;
    });
}

namespace {

// Types without a flag of their own give 0, so RegGetValue accepts them only when RRF_RT_ANY is
// asked for.
DWORD TypeFlag(DWORD type)
{
    switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    default: return 0;
    }
}

// Replaces %NAME% by the environment variable. An unset name, "%%" or a % without a partner stays
// as written: "100%" is unchanged. Inserted text is not searched again, so a variable that
// contains % signs cannot expand further.
std::string ExpandEnvironment(const std::string& in)
{
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] == '%') {
            const size_t close = in.find('%', i + 1);
            if (close != std::string::npos && close > i + 1) {
                const std::string name = in.substr(i + 1, close - i - 1);
                if (const char* value = std::getenv(name.c_str())) {
                    out += value;
                    i = close + 1;
                    continue;
                }
            }
        }
        out += in[i++];
    }
    return out;
}

} // namespace

LSTATUS RegGetValue(HKEY hkey, LPCSTR lpSubKey, LPCSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                    LPDWORD pcbData)
{
    if ((dwFlags & RRF_RT_ANY) == 0 || (pvData && !pcbData))
        return ERROR_INVALID_PARAMETER;
    // Expansion turns REG_EXPAND_SZ into REG_SZ, so asking for the unexpanded type while letting
    // the expansion happen contradicts itself, except when each type is welcome.
    if ((dwFlags & RRF_RT_REG_EXPAND_SZ) && !(dwFlags & RRF_NOEXPAND) && (dwFlags & RRF_RT_ANY) != RRF_RT_ANY)
        return ERROR_INVALID_PARAMETER;
    // Taken now because *pcbData is overwritten with the needed size below, while the checks and
    // the zeroing on failure still need the buffer's real size.
    const DWORD capacity = pcbData ? *pcbData : 0;
    auto fail = [&](LONG r) {
        if ((dwFlags & RRF_ZEROONFAILURE) && pvData && capacity)
            std::memset(pvData, 0, capacity);
        return r;
    };
    HKEY key = hkey;
    bool opened = false;
    if (lpSubKey && *lpSubKey) {
        if (LONG r = RegOpenKeyEx(hkey, lpSubKey, 0, KEY_QUERY_VALUE, &key))
            return fail(r);
        opened = true;
    }
    DWORD type = 0, size = 0;
    // The first query gets the size, the second the bytes. The value may change between the two:
    // if it grew, the second returns ERROR_MORE_DATA; if it shrank, the resize below cuts the
    // spare bytes off.
    LONG r = RegQueryValueEx(key, lpValue, nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (r == ERROR_SUCCESS && size)
        r = RegQueryValueEx(key, lpValue, nullptr, &type, data.data(), &size);
    if (opened)
        RegCloseKey(key);
    if (r != ERROR_SUCCESS)
        return fail(r);
    data.resize(size);
    if (type == REG_EXPAND_SZ && !(dwFlags & RRF_NOEXPAND)) {
        std::string text(reinterpret_cast<const char*>(data.data()), data.size());
        // Stored bytes may lack a terminator or go on after one, so the text ends at the first NUL
        // or at the end of the data.
        text = ExpandEnvironment(text.substr(0, text.find('\0')));
        data.assign(text.begin(), text.end());
        data.push_back(0);
        type = REG_SZ;
    }
    // Checked after the expansion, so a caller that asks for RRF_RT_REG_SZ alone also receives a
    // stored REG_EXPAND_SZ in its expanded form.
    if (!(TypeFlag(type) & dwFlags) && !((dwFlags & RRF_RT_ANY) == RRF_RT_ANY))
        return fail(ERROR_UNSUPPORTED_TYPE);
    // Strings are handed out terminated even if they were stored without it: the lone byte a
    // becomes a 0. A REG_MULTI_SZ must end in two NULs, so a 0 becomes a 0 0 and a single 0
    // becomes 0 0. The size reported below counts these added bytes.
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        if (data.empty() || data.back() != 0)
            data.push_back(0);
        if (type == REG_MULTI_SZ && (data.size() < 2 || data[data.size() - 2] != 0))
            data.push_back(0);
    }
    if (pdwType)
        *pdwType = type;
    // The size is reported before the buffer is checked, so both a call without a buffer and one
    // that ends in ERROR_MORE_DATA tell the caller how much room is needed.
    const DWORD needed = static_cast<DWORD>(data.size());
    if (pcbData)
        *pcbData = needed;
    if (!pvData)
        return ERROR_SUCCESS;
    if (capacity < needed)
        return fail(ERROR_MORE_DATA);
    std::memcpy(pvData, data.data(), needed);
    return ERROR_SUCCESS;
}
