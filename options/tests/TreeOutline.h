#pragma once
// The page tree of an options sheet as text, for the tests.

#include "ui/AfxCmn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::string TreeItemText(CTreeCtrl* tree, HTREEITEM item) { return item ? std::string(tree->GetItemText(item).GetString()) : "(none)"; }

// The tree in display order, one level of indent per depth, "*" marking nodes without a page.
inline std::vector<std::string> Outline(CTreeCtrl* tree, HTREEITEM first, const std::string& indent = "")
{
    std::vector<std::string> lines;
    for (HTREEITEM n = first; n; n = tree->GetNextSiblingItem(n)) {
        const auto data = static_cast<int>(tree->GetItemData(n));
        lines.push_back(indent + TreeItemText(tree, n) + (data < 0 ? "*" : ""));
        if (HTREEITEM child = tree->GetChildItem(n)) {
            EXPECT_TRUE(tree->GetItemState(n, TVIS_EXPANDED) & TVIS_EXPANDED) << TreeItemText(tree, n);
            for (auto& line : Outline(tree, child, indent + "  "))
                lines.push_back(line);
        }
    }
    return lines;
}
