#pragma once
// Writing files below a folder without ever following a symbolic link: every component is
// opened relative to its parent with O_NOFOLLOW, so a link planted anywhere below the root
// makes the write fail instead of escaping. A path whose component is empty, ".", ".." or holds
// a NUL is refused outright, whoever the caller is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace parlo {

class ConfinedFolder {
public:
    explicit ConfinedFolder(const std::string& root);  // root itself must be a real folder
    ~ConfinedFolder();
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

    bool ok() const { return rootFd_ >= 0; }

    // Creates each missing folder of `relative` ("/"-separated). False on a link or a file in the way.
    bool MakeFolders(const std::string& relative) const;

    // Makes folders one after another in walk order: the folders along the last one stay open,
    // so that each new one is a single mkdirat below its parent. Uses the folder it was made for.
    class FolderMaker {
    public:
        explicit FolderMaker(const ConfinedFolder& folder) : folder_(folder) {}
        ~FolderMaker();
        FolderMaker(const FolderMaker&) = delete;
        FolderMaker& operator=(const FolderMaker&) = delete;
        // As MakeFolders.
        bool Make(const std::string& relative);

    private:
        const ConfinedFolder& folder_;
        std::vector<std::string> names_;  // the open path below the root
        std::vector<int> fds_;            // fds_[i]: the folder of names_[0..i]
    };

    // The folder of the last file made on one thread, kept open for the next file in it.
    class ParentCache {
    public:
        ParentCache() = default;
        ~ParentCache();
        ParentCache(const ParentCache&) = delete;
        ParentCache& operator=(const ParentCache&) = delete;

    private:
        friend class ConfinedFolder;
        std::string path_;
        int fd_ = -1;
    };

    // A file created (or replaced) below the root; its parent folder must exist.
    class File {
    public:
        File(const ConfinedFolder& folder, const std::string& relative, ParentCache* cache = nullptr);
        ~File();
        File(const File&) = delete;
        File& operator=(const File&) = delete;
        bool ok() const { return fd_ >= 0; }
        bool Write(const void* data, size_t len);
        // Sets the time and the permissions (read-only or not), starts the data's write-back
        // (without waiting for it), then closes. False on any failure.
        bool Finish(int64_t mtime, unsigned mode);

    private:
        int fd_ = -1;
    };

private:
    // An fd of the folder `relative`, no component of which may be a link, or -1. With `create`,
    // missing components are made on the way; else they must exist.
    int OpenFolder(const std::string& relative, bool create) const;
    int rootFd_ = -1;
};

}  // namespace parlo
