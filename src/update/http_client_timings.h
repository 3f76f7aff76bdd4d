#pragma once

#include <chrono>
#include <memory>

#include "update/http_client.h"

namespace launcher {

// The durations the client's rules are built on. The product always uses these values;
// tests shorten them so that a rule about a minute of transfer is seen in seconds.
struct HttpClientTimings {
    std::chrono::milliseconds slowTransferWindow{60000};
    std::chrono::milliseconds resolveTimeout{5000};
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds sendTimeout{60000};
    std::chrono::milliseconds receiveTimeout{120000};
};

// A client like CreateHttpClient's, on the given durations.
std::unique_ptr<IHttpClient> CreateHttpClient(const HttpClientTimings& timings);

}  // namespace launcher
