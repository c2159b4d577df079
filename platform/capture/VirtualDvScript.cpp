/*
 * Turns the comma-separated script into flags and a list of items in the order written, and tells
 * which frames are dropped. Parse clears the target first and stops at the first item it cannot
 * read, leaving the earlier ones in the target. Empty items and spaces around an item are ignored.
 */
#include "platform/capture/VirtualDvScript.h"

#include <cstdlib>
#include <sstream>

namespace {

// At most 15 digits, so that the value, and the sum of frame and count in Drops, fit in int64_t.
bool Number(const std::string& text, int64_t* value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 15)
        return false;
    *value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

} // namespace

bool VirtualDvScript::Parse(const std::string& text, VirtualDvScript* script, std::string* error)
{
    *script = VirtualDvScript{};
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t first = item.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        item = item.substr(first, item.find_last_not_of(' ') - first + 1);
        if (item == "camera") {
            script->camera = true;
            continue;
        }
        if (item == "polled") {
            script->polled = true;
            continue;
        }
        const size_t at = item.find('@');
        const std::string name = item.substr(0, at);
        // Without an @ this is empty and Number refuses it, so a bare "stall" is an error.
        std::string where = at == std::string::npos ? "" : item.substr(at + 1);
        Item parsed{Action::Drop, 0, 1};
        if (name == "drop") {
            // "drop@4+3" gives count 3 and leaves "4" as the frame, so 4, 5 and 6 are lost;
            // "drop@10" keeps count 1.
            const size_t plus = where.find('+');
            if (plus != std::string::npos) {
                if (!Number(where.substr(plus + 1), &parsed.count) || parsed.count == 0) {
                    *error = item;
                    return false;
                }
                where.resize(plus);
            }
        } else if (name == "stall") {
            parsed.action = Action::Stall;
        } else if (name == "unplug") {
            parsed.action = Action::Unplug;
        } else if (name == "record") {
            parsed.action = Action::Record;
        } else if (name == "recpause") {
            parsed.action = Action::RecordPause;
        } else {
            *error = item;
            return false;
        }
        if (!Number(where, &parsed.frame)) {
            *error = item;
            return false;
        }
        script->items.push_back(parsed);
    }
    return true;
}

bool VirtualDvScript::Drops(int64_t frame) const
{
    for (const Item& item : items)
        if (item.action == Action::Drop && frame >= item.frame && frame < item.frame + item.count)
            return true;
    return false;
}
