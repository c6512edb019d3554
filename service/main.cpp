// parlo-service: the bundled stand-in for the portal's backup service, member login and pages.
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/Protocol.h"
#include "service/FileUtil.h"
#include "service/SelfSignedCert.h"
#include "service/Server.h"
#include "service/Service.h"

namespace {

using parlo::service::Service;
using parlo::service::ServiceConfig;

namespace proto = parlo::protocol;

// Both the help text and Serve start from these defaults, so the numbers printed are those in
// force.
const parlo::service::ServerOptions kServerOptions{};

// Fractions are dropped: 1500 ms shows as 1.
long Seconds(std::chrono::milliseconds ms) { return static_cast<long>(ms.count() / 1000); }

// The help text; @NAME@ marks stand for the defaults.
constexpr std::string_view kUsageText = R"(Usage:
  parlo-service serve --data DIR [--http ADDR:PORT] [--https ADDR:PORT]
                      [--cert FILE --key FILE] [--capacity-mb N] [--upload-limit-mb N]
                      [--unfinished-uploads-mb N] [--client-code HEX]
  parlo-service add-member --data DIR ID "DISPLAY NAME"
  parlo-service --help | --version

serve       Serves the backup endpoints and pages over HTTP and the member login over HTTPS
            until SIGINT or SIGTERM; then finishes running requests and exits with 0.
  --data DIR            members, archives and the certificate live here (created if missing)
  --http ADDR:PORT      default 127.0.0.1:@HTTP@; port 0 picks a free port
  --https ADDR:PORT     default 127.0.0.1:@HTTPS@; port 0 picks a free port
  --cert FILE --key FILE
                        TLS certificate and key (PEM); without them a self-signed certificate
                        for 127.0.0.1 and localhost is made in DIR/tls on first start and kept
  --capacity-mb N       storage capacity behind the free-space answer (default 10240)
  --upload-limit-mb N   MAX_UPLOAD_LIMIT of the built-in settings page and the upload limit
                        (default: the value in DIR/settings.txt, else 200)
  --unfinished-uploads-mb N
                        bytes of all uploads under way at once; an upload past it is answered
                        503 at once (default @UNFINISHED@)
  --client-code HEX     the client code the login form must carry (default: the client's built-in one)
  On start it removes what crashed uploads left behind, then prints and flushes:
    http: ADDR:PORT
    https: ADDR:PORT
    ca_file: PATH        (the certificate a client should trust)
    ready
  One line per request goes to standard error. Connections stay open across requests. A client
  is dropped when its TLS handshake or a request's head takes more than @HEAD@ s, when it sends
  nothing for @IDLE@ s between requests, or when a body brings less than @RATE@ KiB/s over
  @WINDOW@ s. Failed logins for an id or from an address are slowed down after a few.
  Exit codes: 0 after a signal, 1 when the service cannot run, 2 on a usage or configuration error.

add-member  Adds a member. The password is read from the first line of standard input, or asked
            for without echo on a terminal; it is stored only as a salted PBKDF2-HMAC-SHA256 hash.

The backup endpoints identify a member by id alone, as the client does: the service is meant for
local use and tests, and binds to loopback unless told otherwise.
)";

// Fills each mark in the help text with the default the program really uses, so the two cannot
// drift apart.
std::string UsageText() {
    std::string text(kUsageText);
    const auto& o = kServerOptions;
    const std::pair<std::string_view, long> fills[] = {
        {"@HTTP@", proto::kDefaultHttpPort},
        {"@HTTPS@", proto::kDefaultHttpsPort},
        {"@UNFINISHED@", static_cast<long>(ServiceConfig{}.unfinishedUploadsMb)},
        {"@HEAD@", Seconds(o.headDeadline)},
        {"@IDLE@", Seconds(o.idleTimeout)},
        {"@RATE@", static_cast<long>(o.minBodyRate / 1024)},
        {"@WINDOW@", Seconds(o.rateWindow)}};
    // Only the first occurrence of a mark is replaced, and a mark missing from the text makes
    // replace throw std::out_of_range, so keep the table and the text in step. The closing @ keeps
    // @HTTP@ from matching inside @HTTPS@.
    for (const auto& [mark, value] : fills) text.replace(text.find(mark), mark.size(), std::to_string(value));
    return text;
}

// Returns the exit code for a usage error, so that callers can return its result directly. An
// empty error prints the help alone, as when no command was given.
int Usage(const std::string& error) {
    if (!error.empty()) std::cerr << "parlo-service: " << error << "\n\n";
    std::cerr << UsageText();
    return 2;
}

// A configuration the service cannot run with: a file it cannot read or use.
int ConfigError(const std::string& error) {
    // Unlike Usage, this prints no help: the command line was well formed, and the long text would
    // bury the message.
    std::cerr << "parlo-service: " << error << "\n";
    return 2;
}

// Splits at the last colon, so that an IPv6 host keeps its own: "[::1]:8080" gives the host "::1"
// and the port 8080. `host` and `port` may already be changed when it returns false, so use them
// only after true.
bool ParseAddress(const std::string& text, std::string& host, int& port) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    // HostPort puts the brackets back for printing; the listener gets the bare address.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    try {
        size_t used = 0;
        port = std::stoi(text.substr(colon + 1), &used);
        // stoi stops at the first character that is not a digit, so "80x" is caught by comparing
        // the characters used with those after the colon. An empty or far too large number throws
        // and ends in the catch.
        if (used != text.size() - colon - 1 || port < 0 || port > 65535) return false;
    } catch (...) {
        return false;
    }
    return true;
}

// Accepts a whole number of 0 or more and nothing after it: "12x" uses 2 of 3 characters and
// fails, "-1" fails on its sign, and a number too large for long long throws. Callers add their
// own bounds.
bool ParseCount(const std::string& text, long long& value) {
    try {
        size_t used = 0;
        value = std::stoll(text, &used);
        return used == text.size() && value >= 0;
    } catch (...) {
        return false;
    }
}

// An IPv6 address is bracketed, so that its colons are not confused with the one before the port:
// "::1" and 8080 give "[::1]:8080".
std::string HostPort(const std::string& host, int port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Each connection is a descriptor: take all the process may have.
void RaiseDescriptorLimit() {
    rlimit limit{};
    // A process may raise its soft limit up to the hard one without privileges. If either call
    // fails, the service simply runs with the limit it has.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Checks everything that can be wrong with the options and files before any socket opens. It
// returns 2 for bad options or unusable configuration, 1 when the certificate cannot be made or a
// port cannot be bound, and 0 once Run returns.
int Serve(const std::vector<std::string>& args) {
    ServiceConfig config;
    config.clientCode = proto::kDefaultClientCode;
    std::string httpHost = "127.0.0.1", httpsHost = "127.0.0.1";
    int httpPort = proto::kDefaultHttpPort, httpsPort = proto::kDefaultHttpsPort;
    std::string certFile, keyFile;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Every option takes a value, so arguments are read in pairs. A last argument without a
        // partner is reported here, even if its name is unknown.
        if (i + 1 >= args.size()) return Usage("missing value after " + a);
        const std::string& v = args[++i];
        long long n = 0;
        if (a == "--data")
            config.dataDir = v;
        else if (a == "--http") {
            if (!ParseAddress(v, httpHost, httpPort)) return Usage("bad address " + v);
        } else if (a == "--https") {
            if (!ParseAddress(v, httpsHost, httpsPort)) return Usage("bad address " + v);
        } else if (a == "--cert")
            certFile = v;
        else if (a == "--key")
            keyFile = v;
        else if (a == "--capacity-mb") {
            if (!ParseCount(v, n) || n == 0) return Usage("bad capacity " + v);
            config.capacityMb = static_cast<uint64_t>(n);
        } else if (a == "--upload-limit-mb") {
            // 0 is accepted and means that any archive byte is over the limit. The upper bound
            // also keeps the cast to int in range.
            if (!ParseCount(v, n) || n > 2000) return Usage("bad upload limit " + v + " (0 to 2000)");
            config.uploadLimitMb = static_cast<int>(n);
        } else if (a == "--unfinished-uploads-mb") {
            // Zero would leave no room for any upload. The upper bound of 1,000,000 MB becomes
            // 10^12 bytes in the Service constructor, far within 64 bits.
            if (!ParseCount(v, n) || n == 0 || n > 1000000) return Usage("bad bound " + v + " (1 to 1000000)");
            config.unfinishedUploadsMb = static_cast<uint64_t>(n);
        } else if (a == "--client-code") {
            // Either case of the letters will do, because the login compares the code without
            // regard to case.
            if (v.empty() || v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return Usage("the client code must be hexadecimal digits");
            config.clientCode = v;
        } else {
            return Usage("unknown option " + a);
        }
    }
    if (config.dataDir.empty()) return Usage("--data DIR is required");
    // The two tests differ exactly when one file was given without the other.
    if (certFile.empty() != keyFile.empty()) return Usage("--cert and --key go together");

    std::error_code ec;
    std::filesystem::create_directories(config.dataDir, ec);
    // An existing folder is no error for create_directories, so a restart passes. The type is
    // checked only when `ec` is clear.
    if (ec || !std::filesystem::is_directory(config.dataDir))
        return ConfigError("cannot use " + config.dataDir.string() + " as the data folder" +
                           (ec ? ": " + ec.message() : std::string()));
    // Paths built from the folder later no longer depend on the working directory.
    config.dataDir = std::filesystem::absolute(config.dataDir, ec);
    // settings.txt is read for every request; one that cannot be read at all is found now.
    std::string text, error;
    // Only a failed read stops the start. A missing file is normal: the settings page and the
    // upload limit then come from built-in defaults.
    if (parlo::service::ReadWholeFile(config.dataDir / "settings.txt", text, error) == parlo::service::FileRead::Failed)
        return ConfigError(error);
    // From here on a made certificate is treated like a given one: its paths go into the same two
    // variables, are read below and appear in the ca_file line.
    if (certFile.empty()) {
        parlo::service::CertFiles files;
        if (!parlo::service::EnsureSelfSignedCert(config.dataDir, files, error)) {
            std::cerr << "parlo-service: " << error << "\n";
            return 1;
        }
        certFile = files.cert.string();
        keyFile = files.key.string();
    }
    std::string certPem, keyPem;
    for (auto [path, out] : {std::pair{&certFile, &certPem}, std::pair{&keyFile, &keyPem}}) {
        // Here a missing file is an error too, unlike settings.txt above. When the read left no
        // message, one is supplied.
        if (parlo::service::ReadWholeFile(*path, *out, error) != parlo::service::FileRead::Read)
            return ConfigError(error.empty() ? "cannot read " + *path + ": no such file" : error);
    }

    // Writing to a connection the client has closed would otherwise raise SIGPIPE and end the
    // whole process; ignored, the write fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();

    Service service(config);
    // This has to come before the ports open, while no upload of this run can have a temporary
    // file in a member's folder.
    if (size_t stale = parlo::service::RemoveStaleUploads(service.members().MembersDir()))
        std::cerr << "parlo-service: removed " << stale << " unfinished upload file(s) left by an earlier run\n";
    parlo::service::ServerOptions options = kServerOptions;
    // hardware_concurrency may return 0 when the count is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Both pools get 2 to 4 threads: 1 core gives 2, 3 cores give 3 and 16 give 4.
    options.ioThreads = static_cast<int>(std::min(4u, std::max(2u, cores)));
    options.workThreads = static_cast<int>(std::min(4u, std::max(2u, cores)));
    parlo::service::Server server(service, options);
    if (!server.UseCertificate(certPem, keyPem, error))
        return ConfigError("cannot use the certificate " + certFile + " with the key " + keyFile + ": " + error);

    // Listen returns the port really bound, or a negative value on failure. With port 0 the two
    // differ, so the lines printed below use the result and not the option.
    int boundHttp = server.Listen(httpHost, httpPort, false, error);
    if (boundHttp < 0) {
        std::cerr << "parlo-service: cannot listen on " << HostPort(httpHost, httpPort) << ": " << error << "\n";
        return 1;
    }
    int boundHttps = server.Listen(httpsHost, httpsPort, true, error);
    if (boundHttps < 0) {
        std::cerr << "parlo-service: cannot listen on " << HostPort(httpsHost, httpsPort) << ": " << error << "\n";
        return 1;
    }

    // Printed only after both ports are bound, so a script that waits for "ready" can connect at
    // once. The flush matters when standard output is a pipe, where the lines would otherwise stay
    // in the buffer while Run blocks.
    std::cout << "http: " << HostPort(httpHost, boundHttp) << "\n"
              << "https: " << HostPort(httpsHost, boundHttps) << "\n"
              << "ca_file: " << std::filesystem::absolute(certFile, ec).string() << "\n"
              << "ready\n"
              << std::flush;

    server.Run([](const char* name) { std::cerr << "parlo-service: " << name << ", finishing running requests\n"; });
    return 0;
}

bool ReadPassword(std::string& password) {
    // Input from a pipe or file is read once, without prompts or repetition, so scripts can supply
    // the password.
    if (!isatty(STDIN_FILENO)) return static_cast<bool>(std::getline(std::cin, password));
    // Prompts go to standard error, which keeps standard output to the result line. The old
    // terminal settings are put back even when reading fails, since the shell would otherwise be
    // left without echo.
    auto ask = [](const char* prompt, std::string& out) {
        std::cerr << prompt << std::flush;
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards what was typed before the prompt, so stray keys do not become
        // part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        bool ok = static_cast<bool>(std::getline(std::cin, out));
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        // The Enter key was not echoed, so the line is ended here.
        std::cerr << "\n";
        return ok;
    };
    std::string again;
    if (!ask("Password: ", password) || !ask("Password again: ", again)) return false;
    // Without echo a typing error goes unseen, which is why the password is asked for twice.
    if (password != again) {
        std::cerr << "parlo-service: the passwords differ\n";
        return false;
    }
    return true;
}

// Accepts --data anywhere among the arguments and takes the other two as id and display name, in
// that order. The arguments are checked before the password is asked for.
int AddMember(const std::vector<std::string>& args) {
    std::filesystem::path dataDir;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        // A --data at the very end has no value and falls into `rest`; the checks below then
        // report it as a usage error.
        if (args[i] == "--data" && i + 1 < args.size())
            dataDir = args[++i];
        else
            rest.push_back(args[i]);
    }
    if (dataDir.empty()) return Usage("--data DIR is required");
    if (rest.size() != 2) return Usage("add-member takes an id and a display name");
    std::string password;
    if (!ReadPassword(password)) {
        std::cerr << "parlo-service: no password given\n";
        return 1;
    }
    // getline removes only the line feed. Input with CRLF line ends would leave "secret\r", a
    // password nobody could type at login.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    std::error_code ec;
    // The error code form keeps a failure from throwing. The result is not looked at here; the
    // outcome of the command rests on store.Add.
    std::filesystem::create_directories(dataDir, ec);
    parlo::service::MemberStore store(dataDir);
    std::string error;
    if (!store.Add(rest[0], rest[1], password, error)) {
        std::cerr << "parlo-service: cannot add member: " << error << "\n";
        return 1;
    }
    std::cout << "added member " << rest[0] << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("");
    std::string command = args.front();
    // The command name is dropped, so that Serve and AddMember see only their own arguments.
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << UsageText();
        return 0;
    }
    if (command == "--version") {
        std::cout << "parlo-service " << proto::kClientVersion << "\n";
        return 0;
    }
    // Exceptions not handled further down, such as those of std::filesystem, become a message and
    // exit code 1 instead of ending the process through std::terminate.
    try {
        if (command == "serve") return Serve(args);
        if (command == "add-member") return AddMember(args);
    } catch (const std::exception& e) {
        std::cerr << "parlo-service: " << e.what() << "\n";
        return 1;
    }
    // Reached only when no command matched, as each branch above returns.
    return Usage("unknown command " + command);
}
