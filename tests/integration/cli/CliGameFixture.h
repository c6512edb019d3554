#pragma once
// parlo-cli run as a Linux player runs it: a private home folder (where the Wine prefixes are),
// a private settings store, the real parlo-service with one member.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/ServiceProcess.h"
#include "support/ShellQuote.h"
#include "support/TempDir.h"

namespace parlo::test {

struct CliRun {
    int code = -1;
    std::string out, err;
};

class CliGame : public ::testing::Test {
protected:
    void SetUp() override {
        service = std::make_unique<ServiceProcess>();
        service->addMember("hong", "홍길동", "pa ss");
        conf = dir.path() / "parlo.conf";
        WriteFile(conf, "backup_host = " + service->httpHost() + "\nlogin_host = " + service->httpsHost() +
                            "\nportal_host = " + service->httpHost() + "\nca_file = " + service->caFile() + "\n");
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(cwd);
    }

    // parlo-cli with `args` after the config and the id, from `cwd`, without a terminal.
    CliRun Parlo(const std::string& args, const std::string& winePrefix = "", bool withId = true) {
        const auto out = dir.path() / "out", err = dir.path() / "err";
        const std::string cmd =
            "cd " + Quote(cwd.string()) +
            " && env -u PARLO_ID -u WINEPREFIX LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME=" + Quote(home.string()) +
            " XDG_CONFIG_HOME=" + Quote((dir.path() / "xdg").string()) + " PARLO_PASSWORD='pa ss'" +
            (winePrefix.empty() ? "" : " WINEPREFIX=" + Quote(winePrefix)) + " setsid -w " + Quote(PARLO_CLI_BINARY) +
            " --config " + Quote(conf.string()) + (withId ? " --id hong " : " ") + args + " </dev/null >" +
            Quote(out.string()) + " 2>" + Quote(err.string());
        const int status = std::system(cmd.c_str());
        CliRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadFile(out);
        r.err = ReadFile(err);
        return r;
    }

    // An entry of the archive the service stores for the member, read by unzip; "" when absent.
    std::string Stored(const std::string& archive, const std::string& entry) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(service->dataDir())) {
            if (e.path().filename() != archive) continue;
            const auto out = dir.path() / "entry";
            const std::string cmd = "unzip -p " + Quote(e.path().string()) + " " + Quote(entry) + " >" +
                                    Quote(out.string()) + " 2>/dev/null";
            return std::system(cmd.c_str()) == 0 ? ReadFile(out) : "";
        }
        return "";
    }

    std::unique_ptr<ServiceProcess> service;
    TempDir dir;
    std::filesystem::path home = dir.path() / "home", cwd = dir.path() / "cwd";
    std::filesystem::path conf;
};

}  // namespace parlo::test
