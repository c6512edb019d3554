/*
 * Copies the backup host, user id, absolute game folder and chosen categories into a job, leaving
 * `trees` and `stampBefore` empty.
 */
#include "transfer/TransferJob.h"

#include "app/AppContext.h"
#include "platform/AbsolutePath.h"

namespace parlo {

TransferJob MakeTransferJob(const AppContext& ctx, CategoryFlags categories) {
    TransferJob job;
    job.backupHost = ctx.config().backupHost;
    job.userId = ctx.GetUserId();
    job.gameFolder = AbsoluteFolder(ctx.GameFolder());
    job.categories = categories;
    return job;
}

}  // namespace parlo
