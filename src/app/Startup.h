#pragma once
// The start-up sequence shared by the desktop and the command-line client, up to the login.
#include "app/AppContext.h"

namespace parlo {

inline constexpr const char* kSocketFailedMessage = "Windows 소켓 초기화에 실패하였습니다.";
inline constexpr const char* kSettingsFailedMessage =
    "환경 정보를 로드 하지 못하였습니다.\n\n반복적으로 실패할 경우 담당자에게 문의하시기 바랍니다.";

// Starts the network layer, creates the record in g_appContext and loads the server settings.
// Shows the socket or settings message and returns false when the login must not run.
bool RunStartup(AppServices services);

}  // namespace parlo
