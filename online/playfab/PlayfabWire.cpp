/*
 * Turns typed requests into JSON text and HTTP replies back into typed results. Each Encode builds
 * a body and passes it to Dump. Each Decode hands a lambda to DecodeWith, which first has Envelope
 * settle success or failure, then runs the lambda with a Reader over the reply's data object.
 * Malformed is thrown by field checks and turned into a JsonParseError before the call returns, so
 * callers see a returned PlayfabError instead. Timestamp parsing and the scrubbing of credentials
 * from recorded bodies stand apart from that path.
 */
#include "online/playfab/PlayfabWire.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <limits>

namespace slingcell::playfab::wire {

namespace {

using json = nlohmann::json;

// Compact output with UTF-8 left unescaped. With the replace handler, invalid UTF-8 in a player's
// text becomes U+FFFD; the default handler would throw in the middle of building a request.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// These exact spellings are also the ones the GetUserData decoder accepts, so change both
// together.
const char* PermissionText(UserDataPermission p) { return p == UserDataPermission::Public ? "Public" : "Private"; }

// A reply whose shape is not what the call promises.
struct Malformed {
    // A phrase that starts with the field's path, such as "Data.level.Value must be a string".
    // Whoever catches it puts the name of the call in front.
    std::string problem;
};

// Reads fields of one reply object; every type mismatch or missing required field
// throws Malformed naming the field by its path ("Data.level.Value").
class Reader {
public:
    // Keeps a reference to o, not a copy, so the parsed reply must outlive the reader. The path is
    // empty for a top-level object.
    Reader(const json& o, std::string p) : object(o), path(std::move(p)) {}

    // An absent optional string comes back as "", so callers cannot tell it from one sent empty.
    // With required set, absence throws, but an empty string still passes.
    std::string String(const char* name, bool required = false) const {
        const json* v = Find(name, required);
        if (!v) return {};
        if (!v->is_string()) Fail(name, "must be a string");
        return v->get<std::string>();
    }

    // With required set, the result always holds a value, because absence throws; the login
    // decoder relies on this when it dereferences directly.
    std::optional<bool> Bool(const char* name, bool required = false) const {
        const json* v = Find(name, required);
        if (!v) return std::nullopt;
        if (!v->is_boolean()) Fail(name, "must be true or false");
        return v->get<bool>();
    }

    // An absent optional number reads as 0. A number written with a fraction or exponent, such as
    // 3.0, is parsed as floating point and refused.
    int64_t Integer(const char* name, int64_t min, int64_t max, bool required = false) const {
        const json* v = Find(name, required);
        if (!v) return 0;
        if (!v->is_number_integer()) Fail(name, "must be an integer");
        // The parser stores non-negative integers as unsigned. Comparing them as unsigned keeps a
        // value above the int64_t maximum from wrapping to a negative one. min is not tested here,
        // which is enough because the callers pass a min of 0 or less.
        if (v->is_number_unsigned()) {
            const auto u = v->get<uint64_t>();
            if (u > static_cast<uint64_t>(max)) Fail(name, "is out of range");
            return static_cast<int64_t>(u);
        }
        // Negative numbers arrive here: for UInt32, -1 is below the min of 0 and fails.
        const auto i = v->get<int64_t>();
        if (i < min || i > max) Fail(name, "is out of range");
        return i;
    }

    int32_t Int32(const char* name, bool required = false) const {
        return static_cast<int32_t>(
            Integer(name, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), required));
    }

    // The limit 4294967295 fits in int64_t, so that value passes, 4294967296 is out of range, and
    // the cast loses nothing.
    uint32_t UInt32(const char* name, bool required = false) const {
        return static_cast<uint32_t>(Integer(name, 0, std::numeric_limits<uint32_t>::max(), required));
    }

    // The pointer leads into the parsed reply and is valid as long as that is. It is null only for
    // an absent optional field; with required set it can be dereferenced at once.
    const json* Object(const char* name, bool required = false) const {
        const json* v = Find(name, required);
        if (v && !v->is_object()) Fail(name, "must be an object");
        return v;
    }

    const json* Array(const char* name, bool required = false) const {
        const json* v = Find(name, required);
        if (v && !v->is_array()) Fail(name, "must be an array");
        return v;
    }

    // With path "Data.level" and name "Value" this gives "Data.level.Value"; at the top level it
    // gives the bare name.
    [[nodiscard]] std::string Path(const std::string& name) const { return path.empty() ? name : path + "." + name; }

private:
    // null counts as absent, as PlayFab's SDKs send and read it.
    const json* Find(const char* name, bool required) const {
        auto it = object.find(name);
        if (it == object.end() || it->is_null()) {
            if (required) Fail(name, "is missing");
            return nullptr;
        }
        return &*it;
    }

    // Leaves the whole decode in one step; DecodeWith or ReadErrorEnvelope catches it.
    [[noreturn]] void Fail(const char* name, const char* problem) const {
        throw Malformed{Path(name) + " " + problem};
    }

    const json& object;
    std::string path;
};

// For failures found on this side. ErrorName is filled from the code, so these errors carry a name
// as the server's own do.
PlayfabError MakeError(PlayfabErrorCode code, int http, std::string message) {
    PlayfabError e;
    e.Error = code;
    e.ErrorName = std::string(ErrorName(code));
    e.HttpCode = http;
    e.ErrorMessage = std::move(message);
    return e;
}

// The server's error envelope; JsonParseError when it is not one.
PlayfabError ReadErrorEnvelope(const json& body, int httpStatus, const char* operation) {
    try {
        Reader r(body, "");
        PlayfabError e;
        // The number is not checked against the named codes, so a code this program has no name
        // for still reaches the caller. A missing errorCode makes the whole envelope malformed.
        e.Error = static_cast<PlayfabErrorCode>(
            r.Integer("errorCode", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), true));
        // The code in the body wins over the HTTP status, which stands in when the body has none.
        e.HttpCode = body.contains("code") ? static_cast<int>(r.Integer("code", 0, 999)) : httpStatus;
        e.HttpStatus = r.String("status");
        e.ErrorName = r.String("error");
        e.ErrorMessage = r.String("errorMessage");
        // Details are help for people: entries of an unexpected shape are skipped
        // rather than losing the error code over them.
        if (auto it = body.find("errorDetails"); it != body.end() && it->is_object()) {
            for (const auto& [field, problems] : it->items()) {
                if (!problems.is_array()) continue;
                for (const auto& p : problems)
                    if (p.is_string()) e.ErrorDetails[field].push_back(p.get<std::string>());
            }
        }
        if (auto it = body.find("retryAfterSeconds"); it != body.end() && it->is_number())
            e.RetryAfterSeconds = it->get<double>();
        return e;
    } catch (const Malformed& m) {
        return MakeError(PlayfabErrorCode::JsonParseError, httpStatus,
                         std::string("the server's error reply to ") + operation + " (HTTP " +
                             std::to_string(httpStatus) + ") is malformed: " + m.problem);
    }
}

// Decides success or failure; on success returns the data object through data.
std::optional<PlayfabError> Envelope(const engine::HttpResponse& reply, const char* operation, json& body,
                                     const json*& data) {
    // Without a reply there is no body to parse; the transport's own message becomes the error
    // text, with HTTP code 0.
    if (!reply.HasReply()) {
        PlayfabError e = MakeError(PlayfabErrorCode::ConnectionError, 0, reply.TransportError);
        return e;
    }
    // With exceptions off, bad JSON yields a discarded value, which the next test catches together
    // with valid JSON that is not an object.
    body = json::parse(reply.Body, nullptr, /*allow_exceptions=*/false);
    if (body.is_discarded() || !body.is_object())
        return MakeError(PlayfabErrorCode::JsonParseError, reply.Status,
                         std::string("the server's reply to ") + operation + " (HTTP " +
                             std::to_string(reply.Status) + ") is not a JSON object");
    const auto error = body.find("error");
    const auto code = body.find("code");
    const auto payload = body.find("data");
    const bool hasError = error != body.end() && !error->is_null();
    // The body's code must be the integer 200: a string "200" does not count, and neither does an
    // HTTP 200 whose body says 400.
    const bool ok = code != body.end() && code->is_number_integer() && *code == 200;
    if (hasError || !ok || payload == body.end() || !payload->is_object()) {
        // Either sign of an error envelope is enough to try reading one. An error without
        // errorCode then ends as JsonParseError inside ReadErrorEnvelope.
        if (body.contains("errorCode") || hasError) return ReadErrorEnvelope(body, reply.Status, operation);
        return MakeError(PlayfabErrorCode::JsonParseError, reply.Status,
                         std::string("the server's reply to ") + operation + " (HTTP " +
                             std::to_string(reply.Status) + ") is neither a result nor an error");
    }
    // Points into body, so the caller must keep body alive and unchanged while it uses data.
    data = &*payload;
    return std::nullopt;
}

// Runs read over the data object of a successful reply.
template <class Read>
std::optional<PlayfabError> DecodeWith(const engine::HttpResponse& reply, const char* operation, Read read) {
    // Declared here so that the parsed tree outlives both data and the reader handed to read.
    json body;
    const json* data = nullptr;
    if (auto failure = Envelope(reply, operation, body, data)) return failure;
    try {
        // read writes straight into the caller's result, so a Malformed thrown halfway can leave
        // some fields filled. The result counts only when no error is returned.
        read(Reader(*data, ""), *data);
        return std::nullopt;
    } catch (const Malformed& m) {
        return MakeError(PlayfabErrorCode::JsonParseError, reply.Status,
                         std::string("the server's reply to ") + operation + " is malformed: " + m.problem);
    }
}

// Shared by both leaderboard calls. A missing or null list gives an empty board, but one bad row
// fails the whole reply.
std::vector<PlayerLeaderboardEntry> ReadBoard(const Reader& r) {
    std::vector<PlayerLeaderboardEntry> rows;
    const json* list = r.Array("Leaderboard");
    if (!list) return rows;
    for (size_t i = 0; i < list->size(); ++i) {
        // The index goes into the path, so a bad third row is reported as, for example,
        // "Leaderboard[2].StatValue is missing".
        const std::string path = "Leaderboard[" + std::to_string(i) + "]";
        if (!(*list)[i].is_object()) throw Malformed{path + " must be an object"};
        Reader e((*list)[i], path);
        rows.push_back({e.String("PlayFabId", true), e.String("DisplayName"), e.Int32("StatValue", true),
                        e.Int32("Position", true)});
    }
    return rows;
}

}  // namespace

// ---- Requests ----

std::string Encode(const LoginWithCustomIDRequest& request, const std::string& titleId) {
    json body = {{"TitleId", titleId}, {"CustomId", request.CustomId}};
    // Tests whether the optional is set, not its value, so an explicit false is still sent.
    if (request.CreateAccount) body["CreateAccount"] = *request.CreateAccount;
    return Dump(body);
}

std::string Encode(const LoginWithGoogleAccountRequest& request, const std::string& titleId) {
    json body = {{"TitleId", titleId}, {"ServerAuthCode", request.ServerAuthCode}};
    if (request.CreateAccount) body["CreateAccount"] = *request.CreateAccount;
    if (request.SetEmail) body["SetEmail"] = *request.SetEmail;
    return Dump(body);
}

std::string Encode(const GetPlayerProfileRequest& request) {
    // Starts as an object because a default json value is null: a request with nothing set must go
    // out as {}, not null.
    json body = json::object();
    if (!request.PlayFabId.empty()) body["PlayFabId"] = request.PlayFabId;
    return Dump(body);
}

std::string Encode(const GetAccountInfoRequest& request) {
    json body = json::object();
    if (!request.PlayFabId.empty()) body["PlayFabId"] = request.PlayFabId;
    if (!request.TitleDisplayName.empty()) body["TitleDisplayName"] = request.TitleDisplayName;
    return Dump(body);
}

std::string Encode(const UpdateUserTitleDisplayNameRequest& request) {
    // The inner braces are a key and value pair, so this makes an object with one field, not an
    // array.
    return Dump(json{{"DisplayName", request.DisplayName}});
}

std::string Encode(const GetUserDataRequest& request) {
    json body = json::object();
    if (!request.PlayFabId.empty()) body["PlayFabId"] = request.PlayFabId;
    if (!request.Keys.empty()) body["Keys"] = request.Keys;
    if (request.IfChangedFromDataVersion) body["IfChangedFromDataVersion"] = *request.IfChangedFromDataVersion;
    return Dump(body);
}

std::string Encode(const UpdateUserDataRequest& request) {
    json body = json::object();
    if (!request.Data.empty()) {
        json data = json::object();
        // An entry without a value is sent as an explicit null, unlike other unset fields, so the
        // key still reaches the server. Both branches are wrapped in json to give the conditional
        // one type.
        for (const auto& [key, value] : request.Data) data[key] = value ? json(*value) : json(nullptr);
        body["Data"] = std::move(data);
    }
    if (!request.KeysToRemove.empty()) body["KeysToRemove"] = request.KeysToRemove;
    if (request.Permission) body["Permission"] = PermissionText(*request.Permission);
    return Dump(body);
}

std::string Encode(const UpdatePlayerStatisticsRequest& request) {
    // Made an array up front so that an empty list is sent as [] and not as null.
    json list = json::array();
    for (const auto& s : request.Statistics) {
        json item = {{"StatisticName", s.StatisticName}, {"Value", s.Value}};
        if (s.Version) item["Version"] = *s.Version;
        list.push_back(std::move(item));
    }
    return Dump(json{{"Statistics", std::move(list)}});
}

std::string Encode(const GetLeaderboardRequest& request) {
    // StartPosition is a plain number and is sent even when it is 0.
    json body = {{"StatisticName", request.StatisticName}, {"StartPosition", request.StartPosition}};
    if (request.MaxResultsCount) body["MaxResultsCount"] = *request.MaxResultsCount;
    return Dump(body);
}

std::string Encode(const GetLeaderboardAroundPlayerRequest& request) {
    json body = {{"StatisticName", request.StatisticName}};
    if (!request.PlayFabId.empty()) body["PlayFabId"] = request.PlayFabId;
    if (request.MaxResultsCount) body["MaxResultsCount"] = *request.MaxResultsCount;
    return Dump(body);
}

// ---- Replies ----

std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation, LoginResult& out) {
    return DecodeWith(reply, operation, [&](const Reader& r, const json&) {
        out.SessionTicket = r.String("SessionTicket", true);
        out.PlayFabId = r.String("PlayFabId", true);
        out.NewlyCreated = *r.Bool("NewlyCreated", true);
        out.LastLoginTime = r.String("LastLoginTime");
        // The required check lets empty strings through, so they are refused here: PlayfabClient
        // takes an empty ticket to mean not logged in.
        if (out.SessionTicket.empty() || out.PlayFabId.empty())
            throw Malformed{"SessionTicket and PlayFabId must not be empty"};
        // The outer EntityToken is an object that holds the token string under the same name. The
        // whole block is optional, but a wrong type inside it still fails the login.
        if (const json* token = r.Object("EntityToken")) {
            Reader t(*token, "EntityToken");
            EntityTokenResponse e;
            e.EntityToken = t.String("EntityToken");
            e.TokenExpiration = t.String("TokenExpiration");
            if (const json* entity = t.Object("Entity")) {
                Reader k(*entity, "EntityToken.Entity");
                e.Entity = {k.String("Id"), k.String("Type")};
            }
            out.EntityToken = e;
        }
    });
}

std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation, GetPlayerProfileResult& out) {
    return DecodeWith(reply, operation, [&](const Reader& r, const json&) {
        // A reply without a profile is still a success and leaves out.PlayerProfile as it was.
        if (const json* profile = r.Object("PlayerProfile")) {
            Reader p(*profile, "PlayerProfile");
            out.PlayerProfile = PlayerProfileModel{p.String("PlayerId"), p.String("TitleId"), p.String("DisplayName")};
        }
    });
}

std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation, GetAccountInfoResult& out) {
    return DecodeWith(reply, operation, [&](const Reader& r, const json&) {
        Reader a(*r.Object("AccountInfo", true), "AccountInfo");
        out.AccountInfo.PlayFabId = a.String("PlayFabId", true);
        out.AccountInfo.Created = a.String("Created");
        if (const json* title = a.Object("TitleInfo")) {
            Reader t(*title, "AccountInfo.TitleInfo");
            out.AccountInfo.TitleInfo = {t.String("DisplayName"), t.String("Origination"), t.String("Created")};
        }
        if (const json* custom = a.Object("CustomIdInfo"))
            out.AccountInfo.CustomId = Reader(*custom, "AccountInfo.CustomIdInfo").String("CustomId");
    });
}

std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation,
                                   UpdateUserTitleDisplayNameResult& out) {
    return DecodeWith(reply, operation, [&](const Reader& r, const json&) { out.DisplayName = r.String("DisplayName"); });
}

std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation, GetUserDataResult& out) {
    return DecodeWith(reply, operation, [&](const Reader& r, const json&) {
        out.DataVersion = r.UInt32("DataVersion", true);
        const json* data = r.Object("Data");
        // No Data object is a success with no records; the version read above is still reported.
        if (!data) return;
        for (const auto& [key, value] : data->items()) {
            const std::string path = "Data." + key;
            if (!value.is_object()) throw Malformed{path + " must be an object"};
            Reader v(value, path);
            UserDataRecord record;
            record.Value = v.String("Value");
            record.LastUpdated = v.String("LastUpdated");
            const std::string permission = v.String("Permission");
            // A missing permission reads as Private, the stricter of the two, and an unknown word
            // fails the reply instead of being guessed at.
            if (permission == "Public")
                record.Permission = UserDataPermission::Public;
            else if (permission.empty() || permission == "Private")
                record.Permission = UserDataPermission::Private;
            else
                throw Malformed{path + ".Permission must be Private or Public"};
            // Stored only after all of the record's fields have passed; records of earlier keys
            // stay in out if a later one fails.
            out.Data[key] = std::move(record);
        }
    });
}

std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation, UpdateUserDataResult& out) {
    return DecodeWith(reply, operation, [&](const Reader& r, const json&) { out.DataVersion = r.UInt32("DataVersion", true); });
}

std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation,
                                   UpdatePlayerStatisticsResult&) {
    // There are no fields to read, but DecodeWith still checks the envelope, so a server error or
    // a missing data object is reported.
    return DecodeWith(reply, operation, [](const Reader&, const json&) {});
}

std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation, GetLeaderboardResult& out) {
    return DecodeWith(reply, operation, [&](const Reader& r, const json&) {
        out.Leaderboard = ReadBoard(r);
        out.Version = r.Int32("Version", true);
    });
}

std::optional<PlayfabError> Decode(const engine::HttpResponse& reply, const char* operation,
                                   GetLeaderboardAroundPlayerResult& out) {
    return DecodeWith(reply, operation, [&](const Reader& r, const json&) {
        out.Leaderboard = ReadBoard(r);
        out.Version = r.Int32("Version", true);
    });
}

// ---- Timestamps ----

std::optional<std::chrono::system_clock::time_point> ParseTimestamp(const std::string& text) {
    // YYYY-MM-DDTHH:MM:SS, then optional .fraction, then optional Z.
    auto digits = [&](size_t at, size_t count, int& value) {
        if (at + count > text.size()) return false;
        value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
            // "2014" builds up as 2, 20, 201, 2014.
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    // The length test comes first because the fixed positions up to 18 are read without further
    // checks. The || chain stops at the first mismatch, so the numbers are used only when all six
    // were read.
    if (text.size() < 19 || !digits(0, 4, year) || text[4] != '-' || !digits(5, 2, month) || text[7] != '-' ||
        !digits(8, 2, day) || (text[10] != 'T' && text[10] != 't') || !digits(11, 2, hour) || text[13] != ':' ||
        !digits(14, 2, minute) || text[16] != ':' || !digits(17, 2, second))
        return std::nullopt;
    size_t at = 19;
    std::chrono::microseconds fraction{0};
    if (at < text.size() && text[at] == '.') {
        ++at;
        const size_t start = at;
        long long scaled = 0;
        int kept = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            // Digits past the sixth are consumed but dropped, so finer fractions are cut to whole
            // microseconds, not rounded.
            if (kept < 6) {
                scaled = scaled * 10 + (text[at] - '0');
                ++kept;
            }
            ++at;
        }
        // A dot must be followed by at least one digit.
        if (at == start) return std::nullopt;
        while (kept++ < 6) scaled *= 10;
        fraction = std::chrono::microseconds(scaled);
    }
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) ++at;
    // Leftover text, such as an offset like "+02:00", makes the time invalid; it is not silently
    // read as UTC.
    if (at != text.size()) return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // ok() refuses dates such as 30 February. Second 60 is let through for leap seconds and
    // carries over in the sum: 23:59:60 becomes 00:00:00 of the next day.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    return time_point_cast<system_clock::duration>(sys_days(date) + hours(hour) + minutes(minute) + seconds(second) +
                                                   fraction);
}

namespace {
bool RemoveSecretsIn(json& value) {
    bool changed = false;
    if (value.is_object()) {
        for (auto& [key, item] : value.items()) {
            // Only strings are replaced. In a login reply the outer EntityToken is an object, so
            // it falls to the else branch, and the recursion finds the string inside.
            if ((key == "SessionTicket" || key == "EntityToken") && item.is_string()) {
                item = SECRET_NOT_KEPT;
                changed = true;
            } else {
                // The recursive call stands left of ||; the other way round, it would be skipped
                // once changed is true and later secrets would stay.
                changed = RemoveSecretsIn(item) || changed;
            }
        }
    } else if (value.is_array()) {
        for (json& item : value) changed = RemoveSecretsIn(item) || changed;
    }
    return changed;
}
}  // namespace

void RemoveSecrets(std::string& body) {
    // A cheap text search that spares most bodies the parse.
    if (body.find("SessionTicket") == std::string::npos && body.find("EntityToken") == std::string::npos) return;
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return;
    // Written back only after a replacement, since dumping again can change spacing and key order
    // even when the values are the same.
    if (RemoveSecretsIn(parsed)) body = parsed.dump();
}

}  // namespace slingcell::playfab::wire
