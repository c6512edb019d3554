// Built like a source of parlo-service, never by default: the service's own headers, platform/
// and protocol/ are found, and a client header is not (ServiceBuild.SeesNoClientHeader).
#include "platform/AsciiCase.h"
#include "protocol/Protocol.h"
#include "service/Service.h"

#include "app/Config.h"
