// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/file_list.h"

#include "imaging/utf8.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

namespace {

std::string systemError(const std::string& what)
{
    // Appends the system's text for the current errno to the description, giving for example
    // "cannot read the list l: No such file or directory".
    return what + ": " + std::strerror(errno);
}

// Gives the value of one hexadecimal digit in either case, and -1 for any other character, so
// callers can test a digit before they use it.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/// The string value of member `name` in a JSON object line; false when it has none.
bool stringMember(const std::string& line, const std::string& name, std::string& value)
{
    // Looks for the exact text "name":" with no space around the colon, and reads from just after
    // it. The first match in the line is the one taken.
    const std::string key = "\"" + name + "\":\"";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return false;
    value.clear();
    for (size_t i = at + key.size(); i < line.size(); ++i) {
        const char c = line[i];
        // An unescaped quote closes the string. Reaching the line's end first, or ending inside an
        // escape, returns false.
        if (c == '"')
            return true;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (++i >= line.size())
            return false;
        switch (line[i]) {
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case 'u': {
            if (i + 4 >= line.size())
                return false;
            uint32_t code = 0;
            for (int k = 1; k <= 4; ++k) {
                const int digit = hexValue(line[i + size_t(k)]);
                if (digit < 0)
                    return false;
                code = code * 16 + uint32_t(digit);
            }
            i += 4;
            imaging::appendUtf8(value, code);
            break;
        }
        default: value += line[i]; break;
        }
    }
    return false;
}

// Reverses percent encoding: "%" followed by two hex digits becomes that byte, so "a%20b" gives "a
// b". A "%" without two hex digits after it is kept as it is.
std::string percentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0
            && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

bool readPathList(const std::string& from, bool nullSeparated, std::vector<std::string>& paths,
                  std::string& error)
{
    // "-" reads standard input, which is left open at the end; any other name is opened here and
    // closed before returning.
    std::FILE* in = stdin;
    if (from != "-") {
        in = std::fopen(from.c_str(), "rb");
        if (!in) {
            error = systemError("cannot read the list " + from);
            return false;
        }
    }
    const char separator = nullSeparated ? '\0' : '\n';
    std::string entry;
    bool ok = true;
    // Ends the current entry. In line mode a trailing CR is dropped, and an entry left empty is
    // skipped. The string is cleared after the move, so the next entry starts empty.
    auto finishEntry = [&]() {
        if (!nullSeparated && !entry.empty() && entry.back() == '\r')
            entry.pop_back();
        if (!entry.empty())
            paths.push_back(std::move(entry));
        entry.clear();
    };
    size_t emptyEntries = 0; // in a row: an endless source of separators is no list either
    for (int c; (c = std::getc(in)) != EOF;) {
        if (char(c) == separator) {
            // Counts separators that follow one another with nothing between them. A non-empty
            // entry, even one that held only a CR, resets the count.
            emptyEntries = entry.empty() ? emptyEntries + 1 : 0;
            finishEntry();
            if (emptyEntries > PATH_MAX) {
                error = "the list " + from + " holds more than " + std::to_string(PATH_MAX)
                        + " empty entries in a row; is it a list of paths?";
                ok = false;
                break;
            }
            continue;
        }
        // The check comes before the byte is added, so an entry may hold up to PATH_MAX bytes. The
        // entry number counts only the paths kept so far, not the skipped empty entries.
        if (entry.size() >= PATH_MAX) {
            error = "the list " + from + " holds an entry longer than " + std::to_string(PATH_MAX)
                    + " bytes (entry " + std::to_string(paths.size() + 1)
                    + "); is it a list of paths?";
            ok = false;
            break;
        }
        entry += char(c);
    }
    // getc returns EOF both at the end and on a read error; ferror tells the two apart.
    if (ok && std::ferror(in)) {
        error = systemError("cannot read the list " + from);
        ok = false;
    }
    // The last entry needs no separator after it, but it is kept only when reading succeeded.
    if (ok)
        finishEntry();
    if (in != stdin)
        std::fclose(in);
    return ok;
}

void keepShard(std::vector<std::string>& paths, const Shard& shard)
{
    // Compacts in place. i starts at the 0-based position of entry K and steps by N, while kept
    // starts at 0 and rises by one, so each move goes to a slot already read. With index 2, count
    // 3 and seven paths, positions 1 and 4 are kept, which are entries 2 and 5.
    size_t kept = 0;
    for (size_t i = shard.index - 1; i < paths.size(); i += shard.count, ++kept)
        if (kept != i)
            paths[kept] = std::move(paths[i]);
    paths.resize(kept);
}

bool readFinishedPaths(const std::string& jsonLinesPath, std::unordered_set<std::string>& paths,
                       std::string& error)
{
    std::FILE* in = std::fopen(jsonLinesPath.c_str(), "rb");
    if (!in) {
        // A missing output file gives success with nothing added. The set is only added to and is
        // never cleared here.
        if (errno == ENOENT)
            return true;
        error = systemError("cannot read " + jsonLinesPath);
        return false;
    }
    std::string line;
    // offset counts the bytes read. complete is the offset just after the latest line end, so the
    // bytes past it are the unfinished line.
    off_t complete = 0;
    off_t offset = 0;
    for (int c; (c = std::getc(in)) != EOF;) {
        ++offset;
        if (c != '\n') {
            line += char(c);
            continue;
        }
        // A line is handled only when its line end is read, so a cut-off last line adds no path.
        complete = offset;
        std::string path;
        // pathBytes is percent-decoded back to the raw bytes, so a name that is not valid UTF-8
        // still matches the record's raw path.
        if (stringMember(line, "pathBytes", path))
            paths.insert(percentDecoded(path));
        else if (stringMember(line, "path", path))
            paths.insert(path);
        line.clear();
    }
    const bool readError = std::ferror(in) != 0;
    std::fclose(in);
    if (readError) {
        error = systemError("cannot read " + jsonLinesPath);
        return false;
    }
    // "a\nbc" ends with offset 4 and complete 2, so the file is cut to its first 2 bytes. A file
    // that ends in a line end is not touched.
    if (complete != offset && ::truncate(jsonLinesPath.c_str(), complete) != 0) {
        error = systemError("cannot cut the unfinished last line of " + jsonLinesPath);
        return false;
    }
    return true;
}

} // namespace cli
