// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/selection_check.h"

#include <sys/stat.h>

namespace analysis {

std::string trimSource(const std::string& typed)
{
    std::string source = typed;
    while (!source.empty() && (source.back() == ' ' || source.back() == '/'))
        source.pop_back();
    if (source.empty() && typed.find('/') != std::string::npos)
        return std::string(1, '/');
    return source;
}

std::string checkSelection(const std::string& source, const FileTypeSelection& fileTypes,
                           const PropertySelection& properties)
{
    std::string errors;
    if (source.find_first_of("*?") != std::string::npos)
        errors += kWildcardMessage;
    bool accessible = true;
    bool directory = false;
    if (source != clipboardName) {
        struct stat st { };
        accessible = ::stat(source.c_str(), &st) == 0;
        directory = accessible && S_ISDIR(st.st_mode);
        if (!accessible)
            errors += kSourceInaccessibleMessage;
    }
    if (!accessible || directory) {
        if (!fileTypes.anyType())
            errors += kNoFileTypeMessage;
    } else if (fileTypes.subdirectories && source != clipboardName) {
        errors += kFileWithSubfoldersMessage;
    }
    if (!properties.any())
        errors += kNoPropertyMessage;
    return errors;
}

} // namespace analysis
