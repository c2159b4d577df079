/*
 * Lays out a page's rows in display order first and fills in values by label later, so a value
 * whose label is missing adds no row.
 */
#include "propsmap/PropertyRows.h"

PropertyRows LabelRows(std::initializer_list<const char*> labels)
{
    PropertyRows rows;
    rows.reserve(labels.size());
    for (const char* label : labels)
        rows.push_back({label, {}});
    return rows;
}

void SetRowValue(PropertyRows& rows, const char* label, const std::string& value)
{
    for (PropertyRow& row : rows)
        if (row.label == label) {
            row.value = value;
            return;
        }
}
