#pragma once
// The rows a File > Properties page lists: a label and, where the page found one, a value. A row
// with an empty label is a spacer.

#include <string>
#include <vector>

struct PropertyRow {
    std::string label;
    std::string value;
};

using PropertyRows = std::vector<PropertyRow>;

// The rows of the labels, values empty.
PropertyRows LabelRows(std::initializer_list<const char*> labels);
// Sets the value of the row with the label (the first such row); nothing when there is none.
void SetRowValue(PropertyRows& rows, const char* label, const std::string& value);
