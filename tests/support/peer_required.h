// Tests against a real peer (Mosquitto, influxd, socat, direwolf, openssl, Qt's TLS backend):
// under the test command, which installs every peer first and sets ZEPHYRA_REQUIRE_PEERS=1, a
// peer that cannot start fails the test with the reason; a test program run by hand skips it.
//
//     if (!broker.start()) {
//         PEER_UNAVAILABLE(broker.reason());
//     }
//
// The peers' helpers include this header; the macro is used in a test's body, where GoogleTest
// is included.
#pragma once

#include <cstdlib>
#include <string_view>

namespace zephyra::test {

/// The variable that makes a missing peer a failure.
inline constexpr const char* kRequirePeersVariable = "ZEPHYRA_REQUIRE_PEERS";

/// Whether ZEPHYRA_REQUIRE_PEERS is 1: every peer must start.
inline bool PeersRequired() {
    const char* value = std::getenv(kRequirePeersVariable);
    return value != nullptr && std::string_view(value) == "1";
}

}  // namespace zephyra::test

/// Ends the test because its peer cannot start, for `reason`: a failure while PeersRequired(),
/// else a skip.
#define PEER_UNAVAILABLE(reason)                                                       \
    do {                                                                               \
        if (::zephyra::test::PeersRequired()) {                                        \
            GTEST_FAIL() << (reason) << " (" << ::zephyra::test::kRequirePeersVariable \
                         << "=1: every peer must start)";                              \
        }                                                                              \
        GTEST_SKIP() << (reason);                                                      \
    } while (false)
