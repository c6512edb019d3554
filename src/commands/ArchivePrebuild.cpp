/*
 * Builds the archives of changed folders on a separate thread while the caller goes on with other
 * work. Start launches Run, which fills result_; Take and the destructor both join before they go
 * further, so result_ needs no lock. The archives are this object's to delete until Take is
 * called, and the caller's afterwards.
 */
#include "commands/ArchivePrebuild.h"

#include <system_error>

#include "backup/KeptArchives.h"

namespace parlo {

ArchivePrebuild::ArchivePrebuild(std::string gameFolder, std::string host, std::string member, UploadSelection chosen,
                                 const std::atomic<bool>* stop)
    : gameFolder_(std::move(gameFolder)),
      host_(std::move(host)),
      member_(std::move(member)),
      chosen_(chosen),
      stop_(stop) {}

std::unique_ptr<ArchivePrebuild> ArchivePrebuild::Start(const std::string& gameFolder, const std::string& host,
                                                        const std::string& member, const UploadSelection& chosen,
                                                        const std::atomic<bool>* stop) {
    std::unique_ptr<ArchivePrebuild> p(new ArchivePrebuild(gameFolder, host, member, chosen, stop));
    try {
        // The thread starts only once the object is fully constructed, since Run reads its
        // members. The raw pointer stays valid because the destructor joins.
        p->thread_ = std::thread([raw = p.get()] { raw->Run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return p;
}

ArchivePrebuild::~ArchivePrebuild() {
    // The join comes before the deletion, as Run may still be writing archives. It does not raise
    // the stop flag, so destruction waits for a running build to end.
    if (thread_.joinable()) thread_.join();
    if (!taken_) DropUnkeptArchives(gameFolder_);
}

void ArchivePrebuild::Run() {
    try {
        const KeptRecord record = ReadKeptRecord(gameFolder_, host_, member_);
        for (const BackupCategory* c : kUploadOrder) {
            if (!chosen_.For(*c)) continue;
            const std::optional<std::string> tree = FingerprintCategory(gameFolder_, *c);
            if (!tree) continue;
            result_.trees[c->index] = *tree;
            // A folder that matches the record may still be skipped: that waits for the service.
            const std::optional<KeptEntry>& e = record.For(*c);
            if (!e || e->tree != *tree) result_.attempted.For(*c) = true;
        }
        // result_ keeps its initial Empty code here, with nothing attempted.
        if (!result_.attempted.Any()) return;
        result_.built = result_.attempted;
        BuildOptions options;
        options.stop = stop_;
        result_.result = BuildUploadArchives(gameFolder_, result_.built, options);
    } catch (const std::exception& e) {
        // Out of memory or similar: the upload builds as usual.
        result_.attempted = {};
        // The fingerprints may stay filled in: PlanUpload reads them only for attempted
        // categories.
        result_.built = {};
        result_.result = {BuildCode::NotCreated, e.what()};
    }
}

PrebuiltArchives ArchivePrebuild::Take() {
    if (thread_.joinable()) thread_.join();
    taken_ = true;
    return result_;
}

}  // namespace parlo
