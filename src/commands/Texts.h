#pragma once
// Every text the program shows the user, in one place, byte for byte. The flows and the windows
// take their messages from here; nothing below them words a message. In the texts, \n is the
// byte LF; "%d", "%s", "%.1f" and "%lld" are filled in by the flows (see Wording.h).

namespace parlo {

// Start-up.
inline constexpr const char* kSocketFailedMessage = "Windows 소켓 초기화에 실패하였습니다.";
inline constexpr const char* kSettingsFailedMessage =
    "환경 정보를 로드 하지 못하였습니다.\n\n반복적으로 실패할 경우 담당자에게 문의하시기 바랍니다.";
inline constexpr const char* kOtherVersionFormat = "Parlo VER %s 으로 다운로드하여 사용하시기 바랍니다.";
// Above the board page's address when no web browser could be started for it.
inline constexpr const char* kNoBrowserText =
    "웹 브라우저를 열 수 없습니다. 아래 주소를 웹 브라우저에 입력하여 새 버전을 내려받으십시오.";

// Game folder.
inline constexpr const char* kInstallPathMissingAtStart =
    "World of Warcraft 설치 경로를 찾을 수 없습니다.\n\n와우 디렉토리를 수동으로 경로지정 하시기 바랍니다.";
inline constexpr const char* kInstallPathMissingAuto =
    "World of Warcraft 설치 경로를 찾을 수 없습니다.\n\n와우 디렉토리를 수동으로 선택하시기 바랍니다.";
inline constexpr const char* kPathNotSavedMessage = "선택하신 경로를 저장하지 못하였습니다.";
inline constexpr const char* kPickerTitle = "대상 폴더 선택";

// The main window's own captions.
inline constexpr const char* kAddonBoxText = "애드온(Addon)";
inline constexpr const char* kCacheBoxText = "캐쉬(Cache)";
inline constexpr const char* kFontBoxText = "폰트(Font)";
inline constexpr const char* kAutomaticText = "자동";
inline constexpr const char* kManualText = "수동";

// Member login.
inline constexpr const char* kEnterIdMessage = "아이디를 입력하십시오.";
inline constexpr const char* kEnterPasswordMessage = "패스워드를 입력하십시오.";
inline constexpr const char* kTemporaryFailureMessage =
    "일시적인 시스템 장애입니다.\n\n잠시후에 다시 시도해 보시기 바랍니다.";

// Account display.
inline constexpr const char* kTotalUsageFormat = "총사용량:%.1fM/%lldM";
inline constexpr const char* kLastUploadFormat = "%4.4s년 %d월 %d일 %2.2s:%2.2s";
inline constexpr const char* kNoUploadYetText = "업로드 하신 내용이 없습니다.";
// The captions the main window's usage panel carries beside its lines (parlo-cli's status).
inline constexpr const char* kAddonSizeLabel = "애드온";
inline constexpr const char* kCacheSizeLabel = "캐쉬";
inline constexpr const char* kFontSizeLabel = "폰트";
inline constexpr const char* kLastUploadLabel = "최근 업로드";
inline constexpr const char* kRemoveAllDoneMessage = "서버에 업로드 되어 있는 모든 파일이 정상적으로 삭제되었습니다.";

// Archive building and the size check of an upload.
inline constexpr const char* kCreateArchiveMessage =
    "압축 파일을 생성할 수 없습니다./n/n해당 디렉토리에 쓰기 권한이 있는지 확인하시기 바랍니다.";
inline constexpr const char* kAddArchiveMessage = "압축 파일을 추가 할 수 없습니다.";
inline constexpr const char* kCloseArchiveMessage = "압축 파일을 종료하지 못하였습니다.";
inline constexpr const char* kUploadSizeFormat = "※ 선택 파일크기가 [ %.1fM] 로 최대 (%lldM) 까지만 가능합니다.";

// The transfer workers.
inline constexpr const char* kUploadThreadFailedMessage =
    "업로드 쓰레드를 생성하지 못하였습니다.\n\n지속적으로 발생시 담당자에게 문의하시기 바랍니다.";
inline constexpr const char* kDownloadThreadFailedMessage =
    "다운로드 쓰레드를 생성하지 못하였습니다.\n\n지속적으로 발생시 담당자에게 문의하시기 바랍니다.";
inline constexpr const char* kPacketSizeMessage = "송수신 패킷의 크기를 계산할 수 없습니다.";
inline constexpr const char* kUploadDoneMessage = "업로드가 완료되었습니다.";
inline constexpr const char* kUploadFailedFormat = "파일을 전송하지 못하였습니다.\n\nERRCODE=[%d]";
inline constexpr const char* kNothingToDownloadMessage = "다운로드할 파일이 없습니다.";
inline constexpr const char* kDownloadFailedFormat = "파일을 다운로드하지 못하였습니다.\n\nERRCODE=[%d]";
inline constexpr const char* kApplyFailedMessage =
    "다운로드 파일을 시스템에 적용하지 못하엿습니다.\n\n반복적인 경우 담당자에게 문의하세요.";
inline constexpr const char* kDownloadDoneMessage = "다운로드 및 적용이 완료되었습니다.";

// Answers that parlo-cli takes for Yes besides "y" and "yes".
inline constexpr const char* kYesAnswer = "예";

// The four commands.
inline constexpr const char* kBusyMessage = "진행중입니다. 잠시만 기다려주십시오.";
inline constexpr const char* kNoGameFolderMessage = "World of Warcraft 설치 경로가 지정되지 않았습니다.";
inline constexpr const char* kChooseUploadMessage = "업로드하실 대상을 선택하세요.";
inline constexpr const char* kUploadQuestion = "회원님의 설정파일들을 서버에 백업하시겠습니까?";
inline constexpr const char* kCapacityRefusedMessage =
    "죄송합니다. 업로드 이용자가 많아 지금은 업로드를 할 수 없습니다.\n\n담당자에게 문의하시기 바랍니다.";
inline constexpr const char* kBuildFailedMessage =
    "업로드할 파일을 생성하지 못하였습니다.\n\n반복적으로 지속될 경우 담당자에게 문의하시기 바랍니다.";
inline constexpr const char* kNothingToUploadMessage = "업로드할 파일이 없습니다.";
inline constexpr const char* kUploadSizeUnreadableMessage =
    "업로드 파일 크기를 계산할 수 없습니다.\n\n반복적인 에러인 경우 담당자에게 문의하시기 바랍니다.";
inline constexpr const char* kChooseDownloadMessage = "다운로드하실 대상을 선택하세요.";
inline constexpr const char* kDownloadQuestion = "회원님의 설정파일들을 다운로드하고 적용하시겠습니까?";
inline constexpr const char* kResetQuestion = "현재 시스템의 설정파일들을 초기화 하시겠습니까?";
inline constexpr const char* kResetDoneMessage = "초기화가 완료되었습니다.";
inline constexpr const char* kDeleteAllQuestion =
    "서버에 존재하는 모든 업로드 파일을 삭제합니다.\n\n삭제후 복구되지 않습니다. 정말 삭제하시겠습니까?";

// Where Linux players have the game: the folder named, its flavours, a running game.
inline constexpr const char* kNoGameInFolderMessage =
    "지정하신 폴더에 World of Warcraft가 설치되어 있지 않습니다.\n\n와우 디렉토리를 다시 지정하시기 바랍니다.";
inline constexpr const char* kFolderNotThereMessage =
    "지정하신 폴더가 존재하지 않습니다.\n\n와우 디렉토리를 다시 지정하시기 바랍니다.";
// parlo-cli: the flavour folders follow, one a line.
inline constexpr const char* kSeveralFlavoursMessage =
    "여러 버전의 World of Warcraft가 설치되어 있습니다.\n\n다음 폴더 중 하나를 --game-folder 로 지정하시기 바랍니다.";
// The window's chooser of a flavour folder.
inline constexpr const char* kFlavourChooserTitle = "버전 선택";
inline constexpr const char* kFlavourChooserText =
    "여러 버전의 World of Warcraft가 설치되어 있습니다.\n사용하실 버전을 선택하시기 바랍니다.";
inline constexpr const char* kOkButtonText = "확인";
inline constexpr const char* kCancelButtonText = "취소";
inline constexpr const char* kCloseGameFirstMessage =
    "World of Warcraft가 실행 중입니다.\n\n게임을 종료하신 후에 다시 시도하시기 바랍니다.";
inline constexpr const char* kGameRunningBackupQuestion =
    "World of Warcraft가 실행 중입니다.\n\n애드온과 캐릭터 설정은 게임을 종료할 때 저장되므로 최근 변경 내용이 "
    "백업되지 않을 수 있습니다.\n그래도 계속하시겠습니까?";

// Undo, the restore of the snapshot and the recovery of an interrupted run.
inline constexpr const char* kUndoMenuText = "이전 설정으로 되돌리기";
inline constexpr const char* kOriginalMenuText = "최초 설정으로 복원";
inline constexpr const char* kChooseUndoMessage = "되돌리실 대상을 선택하세요.";
inline constexpr const char* kUndoQuestion = "마지막 다운로드 이전의 설정파일들로 되돌리시겠습니까?";
inline constexpr const char* kUndoDoneMessage = "이전 설정파일로 되돌리기가 완료되었습니다.";
inline constexpr const char* kNothingToUndoMessage = "되돌릴 이전 설정파일이 없습니다.";
inline constexpr const char* kOriginalQuestion =
    "처음 다운로드하기 전의 설정파일들로 복원하시겠습니까?\n\n현재 설정파일들은 되돌리기로 다시 찾을 수 있습니다.";
inline constexpr const char* kOriginalDoneMessage = "최초 설정파일로 복원이 완료되었습니다.";
inline constexpr const char* kNoOriginalMessage = "복원할 최초 설정파일이 없습니다.";
inline constexpr const char* kPutBackFailedMessage =
    "설정파일을 되돌리지 못하였습니다.\n\n반복적인 경우 담당자에게 문의하세요.";
inline constexpr const char* kRecoveryFailedMessage =
    "중단된 이전 작업을 마무리하지 못하였습니다.\n\n반복적인 경우 담당자에게 문의하세요.";

// Why a step failed, on the line after its fixed text, when Parlo knows (net, transfers and the
// command line). "%s" are filled in by the flows (CauseLines.h). A running game has its own
// message above (kCloseGameFirstMessage).
inline constexpr const char* kNoSpaceCauseFormat =
    "디스크 공간이 부족합니다: %s 필요, %s 남음.\n디스크 공간을 확보하신 후 다시 시도하시기 바랍니다.";
inline constexpr const char* kNoInodesCauseFormat =
    "디스크에 만들 수 있는 파일 수가 부족합니다: %s개 필요, %s개 남음.\n파일을 정리하신 후 다시 시도하시기 바랍니다.";
inline constexpr const char* kNoSpaceCause =
    "디스크 공간이 부족합니다.\n디스크 공간을 확보하신 후 다시 시도하시기 바랍니다.";
inline constexpr const char* kOtherParloCause =
    "다른 Parlo가 이 게임 폴더에서 작업 중입니다. 끝난 후에 다시 시도하시기 바랍니다.";
inline constexpr const char* kEntryRefusedCauseFormat = "압축 파일의 내용을 받아들일 수 없습니다: %s";
inline constexpr const char* kUnpackFailedCause =
    "압축 파일을 푸는 중 오류가 발생하였습니다. 압축 파일이 손상되었을 수 있습니다.";
inline constexpr const char* kFolderRefusedCauseFormat = "다음 폴더를 사용할 수 없습니다: %s";
inline constexpr const char* kFolderRefusedCause = "게임 폴더 안의 폴더를 옮기거나 만들 수 없습니다.";
inline constexpr const char* kSnapshotFailedCause = "최초 설정파일의 사본(Sarvo/Original)을 만들지 못하였습니다.";
inline constexpr const char* kCopyFailedCause = "설정파일을 복사하지 못하였습니다.";
inline constexpr const char* kWorkFolderCause = "작업 폴더(Sarvo)를 사용할 수 없습니다.";
inline constexpr const char* kUnfinishedCause = "중단된 작업의 기록(Sarvo)이 남아 있어 게임 폴더를 바꿀 수 없습니다.";
inline constexpr const char* kUnknownRestoreCause = "게임 폴더의 상태 때문에 적용할 수 없습니다.";
// parlo-cli: the game folder is named on the command line, not picked by hand.
inline constexpr const char* kInstallPathMissingCli =
    "World of Warcraft 설치 경로를 찾을 수 없습니다.\n\n--game-folder 로 와우 디렉토리를 지정하시기 바랍니다.";
// The reset, when its folders could not be moved to Sarvo/Recent.
inline constexpr const char* kResetFailedMessage = "초기화하지 못하였습니다.\n\n반복적인 경우 담당자에게 문의하세요.";

}  // namespace parlo

// Why a command that changes the game folder stopped before touching it (a second line after the
// command's own text); "%s" is the folder or file.
namespace parlo {
inline constexpr const char* kRefusedFolderLine =
    "링크이거나, 다른 사용자의 것이거나, Parlo가 만들지 않았거나, 다른 게임 폴더가 쓰는 작업 폴더에는 들어가지 "
    "않습니다: %s\n이 폴더를 옮기거나 지운 후에 다시 시도하시기 바랍니다.";
inline constexpr const char* kJournalUnreadableLine =
    "작업 기록 파일을 읽을 수 없습니다: %s\n이 파일을 다른 곳으로 옮긴 후에 다시 시도하시기 바랍니다.";
inline constexpr const char* kTwoSpellingsLine =
    "대소문자만 다른 같은 이름의 폴더가 둘 있습니다: %s\n하나만 남긴 후에 다시 시도하시기 바랍니다.";

// The window: cancelling a running step, the flavour chooser declined, configuration errors.
inline constexpr const char* kCancelStepButtonText = "작업 취소";
inline constexpr const char* kFlavourDeclinedKeptMessage =
    "버전을 선택하지 않으셨습니다.\n\n이전 게임 폴더를 그대로 사용합니다.";
inline constexpr const char* kFlavourDeclinedNoneMessage =
    "버전을 선택하지 않으셨습니다.\n\n와우 디렉토리를 수동으로 선택하시기 바랍니다.";
inline constexpr const char* kConfigUnreadableFormat = "설정 파일을 읽을 수 없습니다.\n\n%s";
inline constexpr const char* kConfigInvalidFormat = "설정 파일의 %d번째 줄이 올바르지 않습니다.\n\n%s";
inline constexpr const char* kGameFolderFromStoreText = "직접 지정하신 폴더 (설정 저장소)";
inline constexpr const char* kGameFolderFromPrefixFormat = "Wine 프리픽스: %s %s";
inline constexpr const char* kGameFolderTypedText = "직접 입력하신 경로 (저장되지 않음)";

}  // namespace parlo

// Backups that send only what changed.
namespace parlo {
inline constexpr const char* kNothingChangedMessage =
    "선택하신 항목은 마지막 업로드 이후 바뀐 내용이 없어 업로드하지 않았습니다.\n\n모두 다시 올리시려면 업로드 버튼의 "
    "오른쪽 클릭 메뉴에서 \"전체 업로드\"를 선택하시기 바랍니다.";
inline constexpr const char* kNothingChangedCliMessage =
    "선택하신 항목은 마지막 업로드 이후 바뀐 내용이 없어 업로드하지 않았습니다.\n\n모두 다시 올리시려면 --all 을 붙여 "
    "주시기 바랍니다.";
inline constexpr const char* kUploadAllMenuText = "전체 업로드";
}  // namespace parlo
