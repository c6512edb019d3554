/*
 * Checks the parser of configuration text and the file lookup in front of it. ParseConfig gets its
 * text directly and must either lay the given keys over the defaults or refuse with a message
 * naming file and line. LoadConfig runs against a temporary folder set as XDG_CONFIG_HOME, and
 * that test adds its files step by step, so its blocks depend on their order.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/Config.h"
#include "support/TempDir.h"

using parlo::Config;
using parlo::LoadConfig;
using parlo::ParseConfig;

TEST(Config, ReadsKeysOverTheDefaults) {
    std::string error;
    auto c = ParseConfig(
        "# hosts of the portal\n"
        "backup_host = backup.example.org\n"
        "  login_host=login.example.org:8443  \n"
        "\n"
        "client_code = 0123456789abcdef0123456789abcdef0123456789abcdef\n",
        "parlo.conf", error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->backupHost, "backup.example.org");
    EXPECT_EQ(c->loginHost, "login.example.org:8443");
    // The text has no portal_host, so the default must show through.
    EXPECT_EQ(c->portalHost, parlo::DefaultConfig().portalHost);
    EXPECT_EQ(c->clientCode, "0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_EQ(c->caFile, "");
}

TEST(Config, RejectsBadLinesNamingFileAndLine) {
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"backup_host = a\nnonsense\n", "f.conf:2: expected \"key = value\""},
        {"\n\nproxy = x\n", "f.conf:3: unknown key \"proxy\""},
        {"backup_host = a b\n", "f.conf:1: \"backup_host\" must be host or host:port"},
        {"portal_host = host:99999\n", "f.conf:1: \"portal_host\" must be host or host:port"},
        {"login_host = http://x/\n", "f.conf:1: \"login_host\" must be host or host:port"},
        {"client_code = abc\n", "f.conf:1: \"client_code\" must be 48 hexadecimal digits"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseConfig(c.text, "f.conf", error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST(Config, LooksUpExplicitFileThenXdgThenDefaults) {
    parlo::test::TempDir dir;
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string oldXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    std::string error;

    auto c = LoadConfig("", error);  // nothing there: the built-in defaults
    ASSERT_TRUE(c);
    EXPECT_EQ(c->backupHost, "127.0.0.1:18080");
    EXPECT_EQ(c->loginHost, "127.0.0.1:18443");
    EXPECT_EQ(c->source, "");

    parlo::test::WriteFile(dir.path() / "parlo" / "parlo.conf", "backup_host = xdg.example\nca_file = ca.pem\n");
    c = LoadConfig("", error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->backupHost, "xdg.example");
    EXPECT_EQ(c->caFile, (dir.path() / "parlo" / "ca.pem").string());  // relative to the file

    parlo::test::WriteFile(dir.path() / "other.conf", "backup_host = explicit.example\n");
    // The XDG file still exists here, so this also proves that an explicit path wins over it.
    c = LoadConfig((dir.path() / "other.conf").string(), error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->backupHost, "explicit.example");

    // A named file that is missing is an error; there is no falling back to the XDG file.
    EXPECT_FALSE(LoadConfig((dir.path() / "missing.conf").string(), error));
    EXPECT_NE(error.find("missing.conf"), std::string::npos);

    if (oldXdg.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
}
