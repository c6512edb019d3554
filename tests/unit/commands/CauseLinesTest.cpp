// The line after a failure's fixed text that says why, from the restore's code and cause.
#include <gtest/gtest.h>

#include "backup/SpaceNeeds.h"
#include "commands/CauseLines.h"
#include "commands/Texts.h"
#include "support/TempDir.h"

namespace parlo {
namespace {

// The line is built by picking parts out of the English cause, so the causes here copy the wording
// the restore code produces.
TEST(CauseLines, EveryRestoreCodeIsWorded) {
    struct Case {
        RestoreResult result;
        std::string line;
    };
    // Figures are carried over as text: "210.5 MiB" becomes "210.5MB" with no conversion, and
    // "inodes" selects the wording about file counts. A folder is cut off before the colon and
    // system error that follow it. A cause with nothing to pick out falls back to the fixed line
    // for its code.
    const Case cases[] = {
        {{RestoreCode::NoSpace, "/g/Interface: 210.5 MiB needed, 12.0 MiB free"},
         "디스크 공간이 부족합니다: 210.5MB 필요, 12.0MB 남음.\n디스크 공간을 확보하신 후 다시 시도하시기 바랍니다."},
        {{RestoreCode::NoSpace, "/g: 5000 inodes needed, 12 inodes free"},
         "디스크에 만들 수 있는 파일 수가 부족합니다: 5000개 필요, 12개 남음.\n파일을 정리하신 후 다시 시도하시기 "
         "바랍니다."},
        {{RestoreCode::NoSpace, "cannot tell the free space at /g"}, kNoSpaceCause},
        {{RestoreCode::ArchiveRefused, "WTF: __WTF.zip: entry outside its category folder: ../../x"},
         "압축 파일의 내용을 받아들일 수 없습니다: __WTF.zip (../../x)"},
        {{RestoreCode::ArchiveRefused, "__Fonts.zip: not a ZIP archive"},
         "압축 파일의 내용을 받아들일 수 없습니다: __Fonts.zip"},
        {{RestoreCode::FolderInTheWay, "cannot create /g/Sarvo/Work/WTF: Not a directory"},
         "다음 폴더를 사용할 수 없습니다: /g/Sarvo/Work/WTF"},
        {{RestoreCode::FolderInTheWay, "a folder cannot be moved"}, kFolderRefusedCause},
        {{RestoreCode::Busy, ""}, kOtherParloCause},
        {{RestoreCode::UnpackFailed, ""}, kUnpackFailedCause},
        {{RestoreCode::SnapshotFailed, ""}, kSnapshotFailedCause},
        {{RestoreCode::CopyFailed, ""}, kCopyFailedCause},
        {{RestoreCode::Unfinished, ""}, kUnfinishedCause},
        {{RestoreCode::WorkFolderFailed, ""}, kWorkFolderCause},
        {{RestoreCode::NothingToUndo, ""}, ""},
        {{RestoreCode::Done, ""}, ""},
        // A code this build does not know: the folder its cause names, else the general line.
        {{static_cast<RestoreCode>(-99), "refused /g/Sarvo/Work: a link"},
         "다음 폴더를 사용할 수 없습니다: /g/Sarvo/Work"},
        {{static_cast<RestoreCode>(-99), "refused"}, kUnknownRestoreCause},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.cause);
        EXPECT_EQ(RestoreCauseLine(c.result), c.line);
    }
    // The newline is added only when there is a cause, so codes worded as "" leave no blank line.
    EXPECT_EQ(WithCause("a", "b"), "a\nb");
    EXPECT_EQ(WithCause("a", ""), "a");
}

// The space check's own words give the figures: a change of them shows here.
TEST(CauseLines, SpaceCheckCauseGivesTheFigures) {
    test::TempDir dir;
    SpaceNeeds needs;
    // 2^60 bytes is 1 EiB, more than an ordinary disk has free, so the check fails without filling
    // anything. The shift needs the 64-bit type.
    needs.Add(dir.path().string(), uint64_t{1} << 60);
    const RestoreResult r = needs.Check();
    ASSERT_TRUE(r.Is(RestoreCode::NoSpace)) << r.cause;
    const std::string line = RestoreCauseLine(r);
    // rfind from position 0 is a prefix test. Only the words around the figures are compared,
    // since the free space differs from machine to machine.
    EXPECT_EQ(line.rfind("디스크 공간이 부족합니다: ", 0), 0u) << line;
    EXPECT_NE(line.find("MB 필요, "), std::string::npos) << line;
    EXPECT_NE(line.find("MB 남음."), std::string::npos) << line;
}

}  // namespace
}  // namespace parlo
