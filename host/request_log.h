// The host's request log (ORVEL_LOG_REQUESTS=1): one "METHOD TARGET STATUS" line on standard error per
// answered request, whichever way it was served.
#pragma once

#include "common/http/async_service.h"
#include "common/http/message.h"

namespace orvel::host {

http::Handler with_request_log(http::Handler inner);
http::AsyncServiceFactory with_request_log(http::AsyncServiceFactory inner);

}  // namespace orvel::host
