// SPDX-License-Identifier: GPL-3.0-or-later
// The German locale (decimal comma) for tests of number formatting. Where the machine has not
// generated it, it is compiled with localedef into a scratch folder that LOCPATH points at.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

class GermanLocale {
public:
    static constexpr const char* kName = "de_DE.UTF-8";

    /// Makes the German locale the process's for every category (as QApplication does with the
    /// user's environment); available() tells whether that worked.
    GermanLocale()
    {
        if (const char* old = std::setlocale(LC_ALL, nullptr))
            m_previous = old;
        if (!std::setlocale(LC_ALL, kName))
            compileIntoScratchFolder();
        m_available = std::setlocale(LC_ALL, kName) != nullptr
                      && std::string(std::localeconv()->decimal_point) == ",";
    }
    ~GermanLocale()
    {
        std::setlocale(LC_ALL, m_previous.c_str());
        if (!m_folder.empty()) {
            ::unsetenv("LOCPATH");
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    bool available() const { return m_available; }

    /// Exports LC_ALL (and LOCPATH where needed) so that a program started now runs German.
    void exportToEnvironment() const { ::setenv("LC_ALL", kName, 1); }

private:
    void compileIntoScratchFolder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velkor-locale-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        // localedef reports warnings by its exit status even when the locale was written.
        const std::string command =
            "localedef -c -i de_DE -f UTF-8 '" + m_folder + "/" + kName + "' >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(command.c_str());
        ::setenv("LOCPATH", m_folder.c_str(), 1);
    }

    std::string m_previous = "C";
    std::string m_folder;
    bool m_available = false;
};

} // namespace testsupport
