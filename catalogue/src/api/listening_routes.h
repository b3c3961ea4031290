// The page's paths for API keys, listens and the ListenBrainz connection.
#pragma once

#include "catalogue/src/api/routes.h"

namespace orvel::catalogue {

class ListenRecorder;
class ListenBrainzForwarder;

void add_listening_routes(Router& router, ServiceContext& ctx, ListenRecorder& listens,
                          ListenBrainzForwarder& forwarder);

}  // namespace orvel::catalogue
