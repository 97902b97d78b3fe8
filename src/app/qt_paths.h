// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"

#include <QFile>
#include <QString>

#include <string>

/// The pseudo-path that stands for the clipboard wherever a source is expected.
inline QString clipboardSourceName()
{
    return QString::fromLatin1(analysis::clipboardName.data(),
                               qsizetype(analysis::clipboardName.size()));
}

/// A path typed or chosen by the user as the bytes the file system expects.
inline std::string toNativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

/// A path of the file system as text. Names that are not valid UTF-8 are shown with
/// replacement characters; file operations always use the original bytes.
inline QString toDisplayPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

/// A source as the history shows it: the clipboard entry as is, paths in readable form.
inline QString toDisplaySource(const std::string& source)
{
    return toDisplayPath(source);
}
