/*
 * Reads the first line of a file once its open descriptor has passed three checks: a regular file,
 * owned by the effective user, with no permission bits for group or others. Each refusal has its
 * own code and returns before a byte is read, with the line left empty. Fd closes the descriptor
 * on every way out.
 */
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/FileHandle.h"

namespace parlo {

namespace {

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string Octal(unsigned mode) {
    // Four octal digits and the terminator fit: 0100644 masked with 07777 prints as 0644.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

}  // namespace

Result<PrivateFileCode> ReadPrivateFirstLine(const std::string& path, std::string& line) {
    line.clear();
    // Checked on the open file itself, so that the file read is the file checked. O_NONBLOCK: a
    // pipe put in its place must not hang the run.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (f.fd < 0) return {PrivateFileCode::NotOpened, ErrnoCause("cannot open", path)};
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return {PrivateFileCode::NotOpened, ErrnoCause("cannot read the status of", path)};
    if (!S_ISREG(st.st_mode)) return {PrivateFileCode::NotRegular, path + " is not a regular file"};
    if (st.st_uid != ::geteuid())
        return {PrivateFileCode::OtherOwner, path + " belongs to user " + std::to_string(st.st_uid) + ", not to you"};
    if ((st.st_mode & 077) != 0)
        return {PrivateFileCode::OpenToOthers,
                path + " has mode " + Octal(st.st_mode) + ", open to others (chmod 600 " + path + ")"};
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Drops what earlier chunks added, so a failed read does not hand back part of a
            // secret.
            line.clear();
            return {PrivateFileCode::NotRead, ErrnoCause("cannot read", path)};
        }
        if (n == 0) break;
        const std::string_view chunk(buffer, static_cast<size_t>(n));
        const size_t lf = chunk.find('\n');
        // Without a LF in the chunk, lf is npos and substr takes all of it, so a line longer than
        // 512 bytes is joined over several reads.
        line.append(chunk.substr(0, lf));
        if (lf != std::string_view::npos) break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return PrivateFileCode::Read;
}

}  // namespace parlo
