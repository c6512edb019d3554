#pragma once
// parlo-cli builds a backup's archives while the login runs: the folders that changed since this
// machine last sent them are sure to go up, so their archives need not wait for the service.
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "backup/ArchiveBuilder.h"
#include "backup/UploadSelection.h"

namespace parlo {

struct PrebuiltArchives {
    UploadSelection attempted;                      // the categories the build took on
    UploadSelection built;                          // of those, the ones whose archive holds files
    std::array<std::string, kCategoryCount> trees;  // the fingerprints taken just before the build
    Result<BuildCode> result{BuildCode::Empty};
};

class ArchivePrebuild {
public:
    // Starts on its own thread; nothing when no thread can be had (the upload then builds as
    // usual). `member` and `host` name the record to compare with.
    // `stop`, when raised, ends the build (Ctrl-C while the login runs).
    static std::unique_ptr<ArchivePrebuild> Start(const std::string& gameFolder, const std::string& host,
                                                  const std::string& member, const UploadSelection& chosen,
                                                  const std::atomic<bool>* stop = nullptr);
    // Joins; archives built but never taken are deleted.
    ~ArchivePrebuild();
    ArchivePrebuild(const ArchivePrebuild&) = delete;
    ArchivePrebuild& operator=(const ArchivePrebuild&) = delete;

    const std::string& Folder() const { return gameFolder_; }
    // Waits for the build and hands its archives over to the caller.
    PrebuiltArchives Take();

private:
    ArchivePrebuild(std::string gameFolder, std::string host, std::string member, UploadSelection chosen,
                    const std::atomic<bool>* stop);
    void Run();

    std::string gameFolder_, host_, member_;
    UploadSelection chosen_;
    const std::atomic<bool>* stop_;
    PrebuiltArchives result_;
    bool taken_ = false;
    std::thread thread_;
};

}  // namespace parlo
