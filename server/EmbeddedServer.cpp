/*
 * Ties the HTTP front, the API service and the player store into one server that a process can
 * start and stop. A request reaches Impl::Handle, which answers health and metrics itself and
 * passes known POST operations, once inflated, to ApiService; Impl::Refuse words the replies to
 * refused requests. Start builds store, service and front in that order, and Stop takes them down
 * in reverse, because the front's callbacks use the other two. A set http pointer marks the server
 * as started.
 */
#include "server/EmbeddedServer.h"

#include "server/ApiService.h"
#include "server/HttpFront.h"
#include "server/PlayerStore.h"
#include "server/ServiceMetrics.h"

#include <spdlog/spdlog.h>

#include <chrono>

namespace slingcell::server {

namespace {

using Clock = std::chrono::steady_clock;

HttpReply FromApi(const ApiResponse& reply) {
    HttpReply r;
    r.Status = reply.HttpStatus;
    r.Body = reply.Body;
    return r;
}

constexpr const char* CLIENT_PREFIX = "/Client/";

}  // namespace

struct EmbeddedServer::Impl {
    explicit Impl(EmbeddedServerDef d) : def(std::move(d)) {}

    // Runs on a worker thread once the request has arrived whole.
    HttpReply Handle(HttpRequest& request) {
        const std::string& path = request.Path;
        const bool asSuccess = request.ReportErrorAsSuccess;
        // Health and metrics requests return before the Record call below, so they don't add to
        // the operation figures.
        if (request.Method == "GET" && path == "/health") return Health();
        if (request.Method == "GET" && path == "/metrics") {
            HttpReply r{200, metrics.Render(), "text/plain; version=0.0.4; charset=utf-8"};
            return r;
        }
        // rfind from position 0 can match only at the start, which makes it a prefix test:
        // "/Client/LoginWithCustomID" gives "LoginWithCustomID", and a path without the prefix
        // gives "".
        std::string operation = path.rfind(CLIENT_PREFIX, 0) == 0 ? path.substr(std::char_traits<char>::length(CLIENT_PREFIX)) : "";
        const bool known = request.Method == "POST" && ApiService::IsOperation(operation);
        // Unknown names share one label, so clients can't add metric series by inventing paths.
        const std::string label = known ? operation : "other";
        ApiResponse reply;
        if (!known) {
            reply = ApiService::NotFound(path, asSuccess);
        } else {
            // The limit is passed in because a small compressed body can expand far beyond it.
            switch (InflateBody(request, def.Config.MaxBodyBytes)) {
            case InflateResult::Ok: {
                ApiRequest api;
                api.Operation = operation;
                api.ContentType = request.ContentType;
                api.Authorization = request.Authorization;
                api.ReportErrorAsSuccess = asSuccess;
                api.Body = std::move(request.Body);
                // The local api hides the member of the same name, so this-> is needed to reach
                // the service.
                reply = this->api->Handle(api);
                break;
            }
            case InflateResult::TooLarge:
                metrics.Refused(Refusal::BodyTooLarge);
                reply = ApiService::BodyTooLarge(def.Config.MaxBodyBytes, asSuccess);
                break;
            case InflateResult::Broken: reply = ApiService::BrokenEncoding(asSuccess); break;
            }
        }
        // Counted from request.Arrived, not from the start of Handle, so time spent before this
        // call is included.
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - request.Arrived);
        metrics.Record(label, reply.HttpStatus, !reply.ErrorName.empty(), micros);
        // Only the operation and the outcome are logged: never tickets, codes or bodies.
        if (!reply.Problem.empty())
            spdlog::error("{} {}: {} (database or server failure: {})", request.ClientAddress, label, reply.HttpStatus,
                          reply.Problem);
        else
            spdlog::debug("{} {} {}: {} {} in {} us", request.ClientAddress, request.Method, label, reply.HttpStatus,
                          reply.ErrorName.empty() ? "OK" : reply.ErrorName, micros.count());
        return FromApi(reply);
    }

    // A failed Check arrives as an exception; its text goes only to the log, and the client gets a
    // plain 503.
    HttpReply Health() {
        try {
            store->Check();
            return HttpReply{200, R"({"status":"ok"})"};
        } catch (const std::exception& e) {
            spdlog::error("health check: the database does not answer: {}", e.what());
            return HttpReply{503, R"({"status":"unavailable"})"};
        }
    }

    // Runs on the event loop: quick replies to refused requests.
    HttpReply Refuse(Refusal kind, const HttpRequest& request) {
        const bool asSuccess = request.ReportErrorAsSuccess;
        spdlog::debug("{} refused: {}", request.ClientAddress, RefusalLabel(kind));
        switch (kind) {
        case Refusal::BodyTooLarge: return FromApi(ApiService::BodyTooLarge(def.Config.MaxBodyBytes, asSuccess));
        case Refusal::HeadersTooLarge:
            return FromApi(ApiService::HeadersTooLarge(def.Config.MaxHeaderBytes, asSuccess));
        case Refusal::UnsupportedEncoding: return FromApi(ApiService::UnsupportedEncoding(asSuccess));
        // A refusal kind without its own case gets the shutting-down reply, so a new kind needs a
        // case above.
        default: return FromApi(ApiService::ShuttingDown(asSuccess));
        }
    }

    // Members are destroyed in reverse order, so the order here matters: http goes before api, and
    // api before the store it refers to.
    EmbeddedServerDef def;
    ServiceMetrics metrics;
    std::unique_ptr<PlayerStore> store;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<HttpFront> http;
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
        impl->store = PlayerStore::Open(def.DatabasePath.string(), def.Config);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    impl->api = std::make_unique<ApiService>(*impl->store);

    HttpFrontDef front;
    front.Host = def.Host;
    front.Port = def.Port;
    front.Limits = def.Config;
    front.Metrics = &impl->metrics;
    // The callbacks keep this bare pointer; it stays valid because the destructor calls Stop
    // before impl is released.
    Impl* self = impl.get();
    front.Handle = [self](HttpRequest& request) { return self->Handle(request); };
    front.Refuse = [self](Refusal kind, const HttpRequest& request) { return self->Refuse(kind, request); };
    auto http = std::make_unique<HttpFront>(std::move(front));
    if (!http->Start(error)) {
        // Undoes the earlier steps, so Store() is null again and a later Start begins afresh.
        impl->api.reset();
        impl->store.reset();
        return false;
    }
    impl->http = std::move(http);
    return true;
}

void EmbeddedServer::Stop() {
    if (!impl->http) return;
    impl->http->Stop();
    impl->http.reset();
    impl->api.reset();
    impl->store.reset();
}

bool EmbeddedServer::IsRunning() const { return impl->http && impl->http->IsRunning(); }

int EmbeddedServer::Port() const { return impl->http ? impl->http->Port() : 0; }

std::string EmbeddedServer::BaseUrl() const {
    const std::string& host = impl->def.Host;
    // A colon marks an IPv6 literal, which a URL needs in brackets: ::1 becomes [::1], keeping its
    // colons apart from the port's.
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "http://" + shown + ":" + std::to_string(Port());
}

// Null before Start and after Stop. The server keeps ownership, so a caller must not use the
// pointer once Stop has run.
PlayerStore* EmbeddedServer::Store() { return impl->store.get(); }

}  // namespace slingcell::server
