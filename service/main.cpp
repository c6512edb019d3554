// parlo-service: the bundled stand-in for the portal's backup service, member login and pages.
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/Protocol.h"
#include "service/SelfSignedCert.h"
#include "service/Service.h"

namespace {

using parlo::service::Service;
using parlo::service::ServiceConfig;

namespace proto = parlo::protocol;

// Each connection holds a worker while it is read. Many workers, and a short wait for a peer that
// has stopped sending, so that a few slow or stalled clients cannot take every worker.
constexpr size_t kWorkers = 128;         // per server (HTTP, HTTPS)
constexpr time_t kIdleReadSeconds = 10;  // silence within a request before it is given up

// The help text; @HTTP@ and @HTTPS@ stand for the default ports, @IDLE@ for kIdleReadSeconds.
constexpr std::string_view kUsageText = R"(Usage:
  parlo-service serve --data DIR [--http ADDR:PORT] [--https ADDR:PORT]
                      [--cert FILE --key FILE] [--capacity-mb N] [--upload-limit-mb N]
                      [--client-code HEX]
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
  --client-code HEX     the client code the login form must carry (default: the client's built-in one)
  On start it prints, then flushes:
    http: ADDR:PORT
    https: ADDR:PORT
    ca_file: PATH        (the certificate a client should trust)
    ready
  One line per request goes to standard error. A connection carries one request; a client that
  sends nothing for 1 s before its request, or for @IDLE@ s within it, is dropped.

add-member  Adds a member. The password is read from the first line of standard input, or asked
            for without echo on a terminal; it is stored only as a salted PBKDF2-HMAC-SHA256 hash.

The backup endpoints identify a member by id alone, as the client does: the service is meant for
local use and tests, and binds to loopback unless told otherwise.
)";

std::string UsageText() {
    std::string text(kUsageText);
    const std::pair<std::string_view, long> fills[] = {
        {"@HTTP@", proto::kDefaultHttpPort}, {"@HTTPS@", proto::kDefaultHttpsPort}, {"@IDLE@", kIdleReadSeconds}};
    for (const auto& [mark, value] : fills) text.replace(text.find(mark), mark.size(), std::to_string(value));
    return text;
}

int Usage(const std::string& error) {
    if (!error.empty()) std::cerr << "parlo-service: " << error << "\n\n";
    std::cerr << UsageText();
    return 2;
}

bool ParseAddress(const std::string& text, std::string& host, int& port) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    try {
        size_t used = 0;
        port = std::stoi(text.substr(colon + 1), &used);
        if (used != text.size() - colon - 1 || port < 0 || port > 65535) return false;
    } catch (...) {
        return false;
    }
    return true;
}

bool ParseCount(const std::string& text, long long& value) {
    try {
        size_t used = 0;
        value = std::stoll(text, &used);
        return used == text.size() && value >= 0;
    } catch (...) {
        return false;
    }
}

// Binds `server`; port 0 asks the system for a free one. Returns the port, or -1.
int Bind(httplib::Server& server, const std::string& host, int port) {
    auto listening = std::make_shared<int>(-1);
    // Plain SO_REUSEADDR: httplib's default SO_REUSEPORT would let a second service share a busy port.
    server.set_socket_options([listening](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        *listening = sock;
    });
    const int bound = port == 0 ? server.bind_to_any_port(host) : server.bind_to_port(host, port) ? port : -1;
    // httplib listens with a backlog of 5: a burst of connections would wait for their dropped SYNs
    // to be sent again (a second and more each) however many workers are free.
    if (bound >= 0 && *listening >= 0 && listen(*listening, SOMAXCONN) != 0) return -1;
    return bound;
}

std::string HostPort(const std::string& host, int port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

int Serve(const std::vector<std::string>& args) {
    ServiceConfig config;
    config.clientCode = proto::kDefaultClientCode;
    std::string httpHost = "127.0.0.1", httpsHost = "127.0.0.1";
    int httpPort = proto::kDefaultHttpPort, httpsPort = proto::kDefaultHttpsPort;
    std::string certFile, keyFile;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) return Usage("missing value after " + a);
        const std::string& v = args[++i];
        long long n = 0;
        if (a == "--data") config.dataDir = v;
        else if (a == "--http") {
            if (!ParseAddress(v, httpHost, httpPort)) return Usage("bad address " + v);
        } else if (a == "--https") {
            if (!ParseAddress(v, httpsHost, httpsPort)) return Usage("bad address " + v);
        } else if (a == "--cert") certFile = v;
        else if (a == "--key") keyFile = v;
        else if (a == "--capacity-mb") {
            if (!ParseCount(v, n) || n == 0) return Usage("bad capacity " + v);
            config.capacityMb = static_cast<uint64_t>(n);
        } else if (a == "--upload-limit-mb") {
            if (!ParseCount(v, n) || n > 2000) return Usage("bad upload limit " + v + " (0 to 2000)");
            config.uploadLimitMb = static_cast<int>(n);
        } else if (a == "--client-code") {
            if (v.empty() || v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return Usage("the client code must be hexadecimal digits");
            config.clientCode = v;
        } else {
            return Usage("unknown option " + a);
        }
    }
    if (config.dataDir.empty()) return Usage("--data DIR is required");
    if (certFile.empty() != keyFile.empty()) return Usage("--cert and --key go together");

    std::error_code ec;
    std::filesystem::create_directories(config.dataDir, ec);
    config.dataDir = std::filesystem::absolute(config.dataDir, ec);
    if (certFile.empty()) {
        parlo::service::CertFiles files;
        std::string error;
        if (!parlo::service::EnsureSelfSignedCert(config.dataDir, files, error)) {
            std::cerr << "parlo-service: " << error << "\n";
            return 1;
        }
        certFile = files.cert.string();
        keyFile = files.key.string();
    }

    // Signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Service service(config);
    httplib::Server http;
    httplib::SSLServer https(certFile.c_str(), keyFile.c_str());
    if (!https.is_valid()) {
        std::cerr << "parlo-service: cannot use the certificate " << certFile << " with the key " << keyFile << "\n";
        return 1;
    }
    for (httplib::Server* s : {static_cast<httplib::Server*>(&http), static_cast<httplib::Server*>(&https)}) {
        s->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
        s->set_read_timeout(kIdleReadSeconds);
        // A connection that sends nothing at all is dropped after a second.
        s->set_keep_alive_timeout(1);
        s->set_write_timeout(30);
    }
    service.Install(http, false);
    service.Install(https, true);

    int boundHttp = Bind(http, httpHost, httpPort);
    if (boundHttp < 0) {
        std::cerr << "parlo-service: cannot listen on " << HostPort(httpHost, httpPort) << ": " << std::strerror(errno)
                  << "\n";
        return 1;
    }
    int boundHttps = Bind(https, httpsHost, httpsPort);
    if (boundHttps < 0) {
        std::cerr << "parlo-service: cannot listen on " << HostPort(httpsHost, httpsPort) << ": "
                  << std::strerror(errno) << "\n";
        return 1;
    }

    std::thread httpThread([&] { http.listen_after_bind(); });
    std::thread httpsThread([&] { https.listen_after_bind(); });
    // stop() only takes effect on a running server; wait for both before announcing them.
    while (!http.is_running() || !https.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::cout << "http: " << HostPort(httpHost, boundHttp) << "\n"
              << "https: " << HostPort(httpsHost, boundHttps) << "\n"
              << "ca_file: " << std::filesystem::absolute(certFile, ec).string() << "\n"
              << "ready\n"
              << std::flush;

    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::cerr << "parlo-service: " << (sig == SIGINT ? "SIGINT" : "SIGTERM") << ", finishing running requests\n";
    http.stop();
    https.stop();
    httpThread.join();
    httpsThread.join();
    return 0;
}

bool ReadPassword(std::string& password) {
    if (!isatty(STDIN_FILENO)) return static_cast<bool>(std::getline(std::cin, password));
    auto ask = [](const char* prompt, std::string& out) {
        std::cerr << prompt << std::flush;
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        bool ok = static_cast<bool>(std::getline(std::cin, out));
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::cerr << "\n";
        return ok;
    };
    std::string again;
    if (!ask("Password: ", password) || !ask("Password again: ", again)) return false;
    if (password != again) {
        std::cerr << "parlo-service: the passwords differ\n";
        return false;
    }
    return true;
}

int AddMember(const std::vector<std::string>& args) {
    std::filesystem::path dataDir;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--data" && i + 1 < args.size()) dataDir = args[++i];
        else rest.push_back(args[i]);
    }
    if (dataDir.empty()) return Usage("--data DIR is required");
    if (rest.size() != 2) return Usage("add-member takes an id and a display name");
    std::string password;
    if (!ReadPassword(password)) {
        std::cerr << "parlo-service: no password given\n";
        return 1;
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    std::error_code ec;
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
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << UsageText();
        return 0;
    }
    if (command == "--version") {
        std::cout << "parlo-service " << proto::kClientVersion << "\n";
        return 0;
    }
    try {
        if (command == "serve") return Serve(args);
        if (command == "add-member") return AddMember(args);
    } catch (const std::exception& e) {
        std::cerr << "parlo-service: " << e.what() << "\n";
        return 1;
    }
    return Usage("unknown command " + command);
}
