// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/user_interaction.h"

#include <QObject>
#include <QStringList>

#include <deque>
#include <string>
#include <vector>

/// Every test object of the desktop program; each test file registers its own.
std::vector<QObject*>& appTests();

template <typename T> struct RegisterAppTest {
    RegisterAppTest() { appTests().push_back(new T); }
};

/// Answers message boxes from a script, records what was asked, and replaces the random
/// generator, the save dialog, the trash and the help.
class ScriptedInteraction : public UserInteraction {
public:
    QStringList asked;
    std::deque<Answer> answers;
    std::deque<int> draws;
    QString savePath;
    std::vector<std::string> trashed;
    std::vector<std::string> opened;
    std::vector<std::string> refuseTrash;

    Answer message(QWidget*, const QString& text, Buttons buttons, Icon) override
    {
        asked << text;
        if (answers.empty())
            return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    QString saveFileName(QWidget*, const QString&, const QString&) override { return savePath; }
    int random() override
    {
        if (draws.empty())
            return 32767;
        const int d = draws.front();
        draws.pop_front();
        return d;
    }
    bool openFile(const std::string& path) override
    {
        opened.push_back(path);
        return true;
    }
    bool moveToTrash(const std::string& path) override;
    QStringList helpTopics;
    bool openHelp(const QString& anchor) override
    {
        helpTopics << anchor;
        return true;
    }
};
