#pragma once
// Helpers of the archive tests: shell tools, trees on disk and their comparison.
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "support/ShellQuote.h"
#include "support/TempDir.h"

namespace parlo::test {

namespace fs = std::filesystem;

// Runs a shell command; returns its exit status and puts its standard output in `out`.
inline int Shell(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
    int rc = pclose(p);
    if (out) *out = text;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string Script(const char* name) {
    return Quote(std::string(PARLO_SOURCE_DIR) + "/tests/unit/backup/" + name);
}

// Every file below `root`: relative path -> content, plus "<ro>" for read-only files.
// Links are reported as "-> target" and not followed.
inline std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return out;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            out[rel + "/"] = "";
        } else {
            struct stat st;
            stat(it->path().c_str(), &st);
            out[rel] = ReadFile(it->path()) + ((st.st_mode & S_IWUSR) ? "" : "<ro>");
        }
    }
    return out;
}

inline int64_t MTime(const fs::path& p) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return -1;
    return st.st_mtime;
}

inline void SetMTime(const fs::path& p, int64_t t) {
    struct timespec ts[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
    utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

}  // namespace parlo::test
