#include "server/EmbeddedServer.h"

#include "server/ApiService.h"
#include "server/PlayerStore.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

namespace slingcell::server {

namespace {

bool HeaderIsTrue(const httplib::Request& req, const char* name) {
    std::string value = req.get_header_value(name);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value == "true";
}

void Send(httplib::Response& res, const ApiResponse& reply) {
    res.status = reply.HttpStatus;
    res.set_content(reply.Body, "application/json; charset=utf-8");
}

}  // namespace

struct EmbeddedServer::Impl {
    explicit Impl(EmbeddedServerDef d) : def(std::move(d)) {}

    EmbeddedServerDef def;
    std::unique_ptr<PlayerStore> store;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<httplib::Server> http;
    std::thread listener;
    std::atomic<int> port{0};
};

EmbeddedServer::EmbeddedServer(EmbeddedServerDef def) : impl(std::make_unique<Impl>(std::move(def))) {}

EmbeddedServer::~EmbeddedServer() { Stop(); }

bool EmbeddedServer::Start(std::string& error) {
    if (impl->http) {
        error = "the server is already running";
        return false;
    }
    const auto& def = impl->def;
    try {
        impl->store = std::make_unique<PlayerStore>(def.DatabasePath, def.Config);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    impl->api = std::make_unique<ApiService>(*impl->store);

    auto http = std::make_unique<httplib::Server>();
    const int threads = std::max(1, def.Config.ThreadCount);
    http->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    const size_t limit = def.Config.MaxBodyBytes;
    http->set_payload_max_length(limit);
    // Replies are small single writes: without this, Nagle's algorithm and delayed
    // acknowledgements add tens of milliseconds to a keep-alive request.
    http->set_tcp_nodelay(true);
    // httplib closes a keep-alive connection after 5 requests by default, and its
    // listen backlog is only 5: frequent reconnects from several clients overflow it
    // and a dropped SYN costs a second.
    http->set_keep_alive_max_count(100);

    ApiService* api = impl->api.get();
    http->Post(R"(/Client/([A-Za-z0-9_]+))", [api](const httplib::Request& req, httplib::Response& res) {
        const auto started = std::chrono::steady_clock::now();
        ApiRequest request;
        request.Operation = req.matches[1];
        request.ContentType = req.get_header_value("Content-Type");
        request.Authorization = req.get_header_value("X-Authorization");
        request.ReportErrorAsSuccess = HeaderIsTrue(req, "X-ReportErrorAsSuccess");
        request.Body = req.body;
        const ApiResponse reply = api->Handle(request);
        Send(res, reply);
        // Only the operation and the outcome are logged: never tickets, codes or bodies.
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        if (!reply.Problem.empty())
            spdlog::error("{}: {} (database or server failure: {})", request.Operation, reply.HttpStatus, reply.Problem);
        else
            spdlog::debug("{}: {} {} in {} us", request.Operation, reply.HttpStatus, reply.ErrorName, micros);
    });
    // Replies that httplib makes itself (body over the limit, unknown path, a request
    // it could not parse) get PlayFab's error shape too.
    http->set_error_handler(httplib::Server::HandlerWithResponse(
        [limit](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            const bool asSuccess = HeaderIsTrue(req, "X-ReportErrorAsSuccess");
            if (res.status == 413) {
                spdlog::warn("refused a request body over {} bytes", limit);
                Send(res, ApiService::BodyTooLarge(limit, asSuccess));
            } else if (res.status == 404 || res.status == 405) {
                Send(res, ApiService::NotFound(req.path, asSuccess));
            } else {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    http->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(R"({"code":500,"status":"InternalServerError","error":"UnkownError","errorCode":500,)"
                        R"("errorMessage":"The server could not complete the request"})",
                        "application/json; charset=utf-8");
    });

    int bound = 0;
    if (def.Port == 0) {
        bound = http->bind_to_any_port(def.Host);
    } else {
        bound = http->bind_to_port(def.Host, def.Port) ? def.Port : -1;
    }
    if (bound <= 0) {
        error = "cannot listen on " + def.Host + ":" + std::to_string(def.Port) +
                " (address in use or not an address of this machine)";
        impl->api.reset();
        impl->store.reset();
        return false;
    }
    impl->port = bound;
    httplib::Server* raw = http.get();
    impl->http = std::move(http);
    impl->listener = std::thread([raw] { raw->listen_after_bind(); });
    // httplib 0.11 has no wait_until_ready(); the listening socket is already bound,
    // so this only waits for the accept loop to start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!raw->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!raw->is_running()) {
        Stop();
        error = "the server did not start accepting connections";
        return false;
    }
    return true;
}

void EmbeddedServer::Stop() {
    if (!impl->http) return;
    impl->http->stop();
    if (impl->listener.joinable()) impl->listener.join();
    impl->http.reset();
    impl->api.reset();
    impl->store.reset();
    impl->port = 0;
}

bool EmbeddedServer::IsRunning() const { return impl->http && impl->http->is_running(); }

int EmbeddedServer::Port() const { return impl->port; }

std::string EmbeddedServer::BaseUrl() const {
    const std::string& host = impl->def.Host;
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "http://" + shown + ":" + std::to_string(impl->port.load());
}

PlayerStore* EmbeddedServer::Store() { return impl->store.get(); }

}  // namespace slingcell::server
