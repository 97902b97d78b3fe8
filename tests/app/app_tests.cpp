// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_tests.h"

#include <algorithm>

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
    // The desktop trash itself; the tests point XDG_DATA_HOME at a temporary folder.
    return UserInteraction::moveToTrash(path);
}
