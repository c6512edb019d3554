#pragma once
// Starts the real parlo-service binary for a test: a temporary data folder, free ports, and the
// ports and CA file it printed. Stopped (SIGTERM, then waited for) by stop() or the destructor.
//
// A test program that uses it must be built after the service:
//   parlo_add_gtest(MyTest SOURCES MyTest.cpp LIBS parlo_test_support ...)
//   add_dependencies(MyTest parlo-service)
// The binary is PARLO_BINARY_DIR/service/parlo-service, or $PARLO_SERVICE_BINARY when set.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace parlo::test {

struct ServiceOptions {
    // More arguments of "parlo-service serve", e.g. {"--capacity-mb", "100", "--upload-limit-mb", "5"}.
    std::vector<std::string> extraArgs{};
    // Written to DATA/settings.txt before the start; the settings page then serves it as it stands.
    std::optional<std::string> settingsText{};
    // Data folder to use (kept afterwards); empty: a fresh temporary folder removed by the destructor.
    std::filesystem::path dataDir{};
};

class ServiceProcess {
public:
    // Starts the service and waits until it has printed its ports; throws std::runtime_error
    // (with the service's standard error) when it does not come up.
    explicit ServiceProcess(ServiceOptions options = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    std::string httpHost() const;   // "127.0.0.1:PORT"
    std::string httpsHost() const;  // "127.0.0.1:PORT"
    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }
    // The certificate a client should trust for httpsHost().
    const std::string& caFile() const { return caFile_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    pid_t pid() const { return pid_; }

    // Runs "parlo-service add-member" on the data folder (password on standard input);
    // throws std::runtime_error when it fails. Works while the service runs.
    void addMember(const std::string& id, const std::string& displayName, const std::string& password) const;

    // SIGTERM and wait; returns the exit code (128 + signal number when killed by a signal),
    // or the code of the earlier stop when already stopped.
    int stop();
    bool running() const { return pid_ > 0; }

    // Everything the service wrote to standard error so far (its request log).
    std::string log() const;

    static std::string binaryPath();

private:
    std::filesystem::path dataDir_;
    std::filesystem::path scratch_;  // holds the log and, when owned, the data folder
    bool ownsData_ = false;
    pid_t pid_ = -1;
    int exitCode_ = -1;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    std::string caFile_;
};

}  // namespace parlo::test
