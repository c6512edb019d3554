#pragma once
// The four commands of the main window as flows over the context and a view.
#include "commands/MainView.h"

namespace parlo {

class AppContext;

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

// How a command ended, for front ends that report it (parlo-cli's exit status).
enum class CommandResult {
    Stopped,  // refused, failed or answered No
    Started,  // a worker runs; it reports the outcome (view.Workers().LastSucceeded() after Join)
    Done,     // ended with its completion message
};

// While a worker runs (g_transferBusy): shows kBusyMessage and returns true.
bool RefuseWhileBusy(Prompter& prompter);

// Each runs on the UI thread and shows its messages on view.UiPrompter().
CommandResult OnUpload(AppContext& ctx, MainView& view);
CommandResult OnDownload(AppContext& ctx, MainView& view);
CommandResult OnResetSettings(AppContext& ctx, MainView& view);
CommandResult OnDeleteAllUploads(AppContext& ctx, MainView& view);

}  // namespace parlo
