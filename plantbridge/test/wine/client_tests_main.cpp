// The client-core tests on Windows: "--com-server=in-process" registers the COM test server's
// class objects in this process, "--com-server=local" (the default) reaches its LOCAL_SERVER
// executable through the registry and the proxy/stub DLL.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "com_test_server_control.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto mode = plantbridge::testing::ComServerMode::LocalServer;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--com-server=in-process") == 0) {
            mode = plantbridge::testing::ComServerMode::InProcess;
        } else if (std::strcmp(argv[i], "--com-server=local") != 0) {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    const HRESULT started = plantbridge::testing::startComTestServer(mode);
    if (FAILED(started)) {
        std::fprintf(stderr, "the COM test server did not start (0x%lx)\n",
                     static_cast<unsigned long>(started));
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    plantbridge::testing::stopComTestServer();
    return result;
}
