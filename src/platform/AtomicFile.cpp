/*
 * Gives a filled temporary file the target's name only after every earlier step, the close
 * included, has succeeded.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FolderOps.h"

namespace parlo {

namespace {

bool WriteAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode) {
    const std::string folder = ParentFolder(path);
    const size_t slash = path.find_last_of('/');
    // "/a/b.cfg" gives "/a/.b.cfg.XXXXXX": the same folder, because rename cannot cross file
    // systems.
    std::string tmp = folder + "/." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    // mkstemp creates the file as 0600, hence the fchmod; the fsync precedes the rename so that a
    // crash cannot put the name on unwritten data.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    int saved = errno;
    // close stands first so that an earlier failure cannot skip it.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        saved = errno ? errno : saved;
        ::unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    // The rename is durable only once the folder that holds the name is on disk.
    SyncFolder(folder);
    return true;
}

}  // namespace parlo
