// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_tests.h"

#include <algorithm>
#include <cstdio>

std::vector<QObject*>& appTests()
{
    static std::vector<QObject*> tests;
    return tests;
}

bool ScriptedInteraction::moveToTrash(const std::string& path)
{
    if (std::find(refuseTrash.begin(), refuseTrash.end(), path) != refuseTrash.end())
        return false;
    trashed.push_back(path);
    return std::remove(path.c_str()) == 0;
}
