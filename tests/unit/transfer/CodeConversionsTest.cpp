// Every code that crosses a layer arrives as the code it stands for, and the numbers a failure
// message shows stay the ones the workers always showed.
#include <gtest/gtest.h>

#include "transfer/CodeConversions.h"

namespace parlo {
namespace {

TEST(CodeConversions, EveryOpenCodeReachesBothWorkers) {
    struct Case {
        OpenCode open;
        UploadCode upload;
        DownloadCode download;
        int shown;  // the ERRCODE of both (the download's set-up failure for a refused header)
    };
    const Case cases[] = {
        {OpenCode::Open, UploadCode::Done, DownloadCode::Done, 0},
        {OpenCode::NoHandle, UploadCode::NoHandle, DownloadCode::NoHandle, -1},
        {OpenCode::BadAddress, UploadCode::BadAddress, DownloadCode::BadAddress, -2},
        {OpenCode::NotSetUp, UploadCode::NotSetUp, DownloadCode::NotSetUp, -3},
        {OpenCode::HeaderRefused, UploadCode::HeaderRefused, DownloadCode::NotSetUp, -4},
        {OpenCode::NotSent, UploadCode::NotSent, DownloadCode::NotSent, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.open));
        EXPECT_EQ(UploadCodeFor(c.open), c.upload);
        EXPECT_EQ(DownloadCodeFor(c.open), c.download);
        EXPECT_EQ(ErrorNumber(UploadCodeFor(c.open)), c.shown);
        EXPECT_EQ(ErrorNumber(DownloadCodeFor(c.open)), c.open == OpenCode::HeaderRefused ? -3 : c.shown);
    }
}

TEST(CodeConversions, EveryRestoreRefusalComesBackAsItself) {
    for (int n = -1; n >= static_cast<int>(RestoreCode::Cancelled); --n) {
        const RestoreCode code = static_cast<RestoreCode>(n);
        SCOPED_TRACE(RestoreCodeName(code));
        const DownloadCode carried = NotAppliedFor(code);
        ASSERT_EQ(AppliedRefusal(carried), code);
        for (DownloadCode other : {DownloadCode::Done, DownloadCode::NotRead, DownloadCode::NothingToDownload,
                                   DownloadCode::NotApplied, DownloadCode::GameFolderBusy})
            EXPECT_NE(carried, other);
    }
    EXPECT_EQ(NotAppliedFor(RestoreCode::Done), DownloadCode::NotApplied);
    for (DownloadCode plain : {DownloadCode::Done, DownloadCode::NotRead, DownloadCode::SizeUnknown,
                               DownloadCode::NotApplied, DownloadCode::GameFolderBusy})
        EXPECT_EQ(AppliedRefusal(plain), std::nullopt);
}

}  // namespace
}  // namespace parlo
