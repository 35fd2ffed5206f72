/*
 * Scans the table in order, so the first of two equal names wins.
 */
#include "platform/core/Properties.h"

#include "platform/core/SysUtils.h"

const TPropInfo* FindProperty(const TPropertyTable& table, const std::string& name)
{
    for (const TPropInfo& info : table)
        if (SameText(info.name, name))
            return &info;
    return nullptr;
}
