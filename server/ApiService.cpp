/*
 * Serves the PlayFab Client operations from a PlayerStore and builds the JSON envelopes of their
 * replies. Handle finds the operation in a fixed table, checks the content type, resolves the
 * session ticket where one is needed, parses the body and runs one Handlers method on it. A
 * handler reads its input through Fields, which gathers problems until Check throws them together;
 * looking up or changing a player comes after that. Refusals are thrown as Failure and turned into
 * an error reply in Handle alone, so a handler that returns has succeeded and its return value
 * becomes the reply's data. The smaller ApiService methods build fixed error replies without
 * running a handler.
 */
#include "server/ApiService.h"

#include "protocol/PlayfabErrorCode.h"
#include "server/Crypto.h"
#include "server/DisplayName.h"
#include "server/PlayerStore.h"
#include "server/SqliteConnection.h"
#include "server/Utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <functional>
#include <limits>
#include <unordered_map>

namespace slingcell::server {

namespace {

using json = nlohmann::json;
using playfab::ErrorName;
using playfab::PlayfabErrorCode;

constexpr size_t MAX_CUSTOM_ID_LENGTH = 100;       // characters
// Counted in bytes, unlike the custom ID limit. A code over it is answered as an invalid Google
// token, not as a field problem.
constexpr size_t MAX_AUTH_CODE_BYTES = 2048;       // a real Google code is about 70
constexpr size_t MAX_STATISTIC_NAME_LENGTH = 128;
// Applies when MaxResultsCount is absent or null; an explicit 0 stays 0.
constexpr int64_t DEFAULT_RESULTS = 10;
constexpr int64_t MAX_RESULTS = MAX_LEADERBOARD_ROWS;
// One day, 86,400,000 ms; LoginReply adds it to the time of the login.
constexpr int64_t ENTITY_TOKEN_LIFETIME_MS = 24LL * 3600 * 1000;

using Details = std::map<std::string, std::vector<std::string>>;

// A failure raised anywhere in a handler; Handle turns it into the error envelope.
struct Failure {
    // Goes into the body's code and picks its status word; it is also the HTTP status unless the
    // client asked for errors as successes.
    int http;
    PlayfabErrorCode code;
    std::string message;
    // Field name to problems. An empty map leaves errorDetails out of the reply.
    Details details;
};

// A status without a case here is worded InternalServerError, so a Failure with a new status needs
// a case too.
const char* StatusWord(int http) {
    switch (http) {
    case 200: return "OK";
    case 400: return "BadRequest";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "NotFound";
    case 413: return "RequestEntityTooLarge";
    case 415: return "UnsupportedMediaType";
    case 431: return "RequestHeaderFieldsTooLarge";
    case 503: return "ServiceUnavailable";
    default: return "InternalServerError";
    }
}

// Request text is valid UTF-8 (the parser checks it), but a path echoed in a message
// may not be: replace rather than throw.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Builds the error envelope. AccountNotFound, for example, gives code 400, status "BadRequest",
// error "AccountNotFound" and errorCode 1001.
ApiResponse ErrorReply(const Failure& f, bool reportAsSuccess) {
    json body = {{"code", f.http},
                 {"status", StatusWord(f.http)},
                 {"error", std::string(ErrorName(f.code))},
                 {"errorCode", static_cast<int>(f.code)},
                 {"errorMessage", f.message}};
    if (!f.details.empty()) body["errorDetails"] = f.details;
    ApiResponse r;
    // With X-ReportErrorAsSuccess the real status travels only in the body's code.
    r.HttpStatus = reportAsSuccess ? 200 : f.http;
    r.Body = Dump(body);
    // Also kept outside the body, so the caller can tell what failed without parsing JSON, even
    // when HttpStatus is 200.
    r.ErrorName = std::string(ErrorName(f.code));
    return r;
}

// HttpStatus is left at the default that ApiResponse gives it.
ApiResponse SuccessReply(json data) {
    ApiResponse r;
    r.Body = Dump(json{{"code", 200}, {"status", "OK"}, {"data", std::move(data)}});
    return r;
}

// The message is the same for each field error; what is wrong stands only in the details.
Failure InvalidParams(Details details) {
    return {400, PlayfabErrorCode::InvalidParams, "Invalid input parameters", std::move(details)};
}

Failure AnchorRefused() {
    return {403, PlayfabErrorCode::NotAuthorized, "This account ends the leaderboard and cannot sign in", {}};
}

// Status 400, not 404: in this service 404 means that the API path itself does not exist.
Failure AccountNotFound() { return {400, PlayfabErrorCode::AccountNotFound, "User not found", {}}; }

// Turns milliseconds since the Unix epoch into UTC text: 1500 splits into 1 second and 500 ms and
// gives "1970-01-01T00:00:01.500Z".
std::string IsoTime(int64_t ms) {
    // Zero or less stands for no time and becomes the first instant of year 1. It also keeps the
    // remainder below from being negative, which would spoil the three-digit milliseconds.
    if (ms <= 0) return "0001-01-01T00:00:00.000Z";
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    // gmtime_r fills the local struct; plain gmtime would use a buffer shared between threads.
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

// Reads the fields of one request object, collecting every problem so a reply can
// name all wrong fields at once. JSON null counts as an absent field.
class Fields {
public:
    // Keeps a reference to the object, which must outlive this reader. The prefix goes before each
    // recorded name: with "Statistics[2]." a problem in Value is listed as "Statistics[2].Value".
    explicit Fields(const json& o, std::string prefix = "") : object(o), path(std::move(prefix)) {}

    // Empty both for an absent field and for one of the wrong type; only the recorded problem
    // tells them apart. A required field may therefore be dereferenced only after Check has
    // returned.
    std::optional<std::string> String(const char* name, bool required = false) {
        const json* v = Find(name, required);
        if (!v) return std::nullopt;
        if (!v->is_string()) return Wrong(name, "a string");
        return v->get<std::string>();
    }

    // Callers add value_or(false), which makes a wrong type look like false for a moment; the
    // recorded problem then stops the request in Check.
    std::optional<bool> Bool(const char* name) {
        const json* v = Find(name, false);
        if (!v) return std::nullopt;
        if (!v->is_boolean()) return Wrong(name, "true or false");
        return v->get<bool>();
    }

    // Both bounds are inclusive. 5.0 is refused because JSON reals are not integers here, and so
    // is a whole number too large for 64 bits, since the parser stores that as a real.
    std::optional<int64_t> Integer(const char* name, int64_t min, int64_t max, bool required = false) {
        const json* v = Find(name, required);
        if (!v) return std::nullopt;
        if (!v->is_number_integer()) return Wrong(name, "an integer");
        int64_t value = 0;
        // The parser stores non-negative numbers as unsigned. Reading a large one straight into
        // int64_t would wrap: 18446744073709551615 would turn into -1 and could pass a range that
        // allows negative values.
        if (v->is_number_unsigned()) {
            const auto u = v->get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return OutOfRange(name, min, max);
            value = static_cast<int64_t>(u);
        } else {
            value = v->get<int64_t>();
        }
        if (value < min || value > max) return OutOfRange(name, min, max);
        return value;
    }

    // The pointer leads into the request body and is valid only as long as that is. An empty
    // object gives a non-null pointer, so callers can tell {} from an absent field.
    const json* Object(const char* name, bool required = false) {
        const json* v = Find(name, required);
        if (v && !v->is_object()) {
            Wrong(name, "an object");
            return nullptr;
        }
        return v;
    }

    const json* Array(const char* name, bool required = false) {
        const json* v = Find(name, required);
        if (v && !v->is_array()) {
            Wrong(name, "an array");
            return nullptr;
        }
        return v;
    }

    // An empty array gives an empty list, not nullopt.
    std::optional<std::vector<std::string>> StringArray(const char* name) {
        const json* v = Array(name);
        if (!v) return std::nullopt;
        std::vector<std::string> out;
        for (const auto& item : *v) {
            // The first item that is not a string drops the whole list, so the field gets one
            // problem however many items are wrong.
            if (!item.is_string()) return Wrong(name, "an array of strings");
            out.push_back(item.get<std::string>());
        }
        return out;
    }

    // Public so that callers can record checks of their own. Problems under the same name add up
    // instead of replacing each other.
    void Add(const std::string& name, const std::string& problem) { details[path + name].push_back(problem); }

    // The inner names already carry their prefix and are taken over unchanged. Lists are appended
    // to, so merging the same reader twice would repeat its problems.
    void Merge(Fields& inner) {
        for (auto& [k, v] : inner.details) details[k].insert(details[k].end(), v.begin(), v.end());
    }

    // Throws InvalidParams naming every problem found so far.
    void Check() {
        // Handlers call this before they dereference required fields, since an empty optional is
        // accepted only until here.
        if (!details.empty()) throw InvalidParams(details);
    }

private:
    // Returns a pointer into the request object, or null. A required field that is JSON null is
    // reported just like a missing one.
    const json* Find(const char* name, bool required) {
        auto it = object.find(name);
        if (it == object.end() || it->is_null()) {
            if (required) Add(name, std::string("The ") + name + " field is required.");
            return nullptr;
        }
        return &*it;
    }

    // Returning nullopt_t lets a reader record the problem and return "no value" in one statement,
    // whatever its optional holds. Object and Array ignore the result and return a null pointer
    // themselves.
    std::nullopt_t Wrong(const char* name, const char* expected) {
        Add(name, std::string("The ") + name + " field must be " + expected + ".");
        return std::nullopt;
    }

    // For example, -1 for IfChangedFromDataVersion is reported as having to be between 0 and
    // 4294967295.
    std::nullopt_t OutOfRange(const char* name, int64_t min, int64_t max) {
        Add(name, std::string("The ") + name + " field must be between " + std::to_string(min) + " and " +
                      std::to_string(max) + ".");
        return std::nullopt;
    }

    const json& object;
    std::string path;
    Details details;
};

// Length in characters within [min, max], or a problem recorded for the field.
std::optional<std::string> CheckLength(Fields& f, const char* name, std::optional<std::string> value, size_t min,
                                       size_t max) {
    // An absent value passes without a new problem; if the field was required or of the wrong
    // type, String has already recorded that.
    if (!value) return value;
    // Text that cannot be counted is refused in the same way as text of the wrong length.
    const auto length = CountCodePoints(*value);
    if (!length || *length < min || *length > max) {
        f.Add(name, std::string("The ") + name + " field must be between " + std::to_string(min) + " and " +
                        std::to_string(max) + " characters long.");
        return std::nullopt;
    }
    return value;
}

// Profile views other than the display name need the title's permission, which the
// local title does not give (as a PlayFab title by default).
bool CheckProfileConstraints(Fields& f, const char* name, bool& showProfile) {
    // Returns false for a view that is not permitted, and does not throw, so that the caller can
    // run Check first and report malformed fields ahead of the refusal. A value of the wrong type
    // returns true here and is caught by that Check.
    const json* constraints = f.Object(name);
    showProfile = false;
    if (!constraints) return true;
    // Any object counts as a request for the profile, even an empty one. Leaderboard replies add a
    // Profile to each row on this flag.
    showProfile = true;
    for (const auto& [key, value] : constraints->items()) {
        if (value.is_null()) continue;
        if (!value.is_boolean()) {
            f.Add(std::string(name) + "." + key, "The field must be true or false.");
            continue;
        }
        // Only a true asks for something: {"ShowCreated": false} is accepted, {"ShowCreated":
        // true} is refused. The first refusal ends the loop.
        if (value.get<bool>() && key != "ShowDisplayName") return false;
    }
    return true;
}

// Made for one request. It holds references to the store and the body and a pointer to the
// session, all of which Handle keeps alive while the method runs.
class Handlers {
public:
    Handlers(PlayerStore& s, const json& b, const Session* c) : store(s), body(b), caller(c) {}

    json LoginWithCustomID() {
        Fields f(body);
        const auto titleId = f.String("TitleId", true);
        // The minimum of 1 refuses an empty ID, which String alone would accept.
        const auto customId = CheckLength(f, "CustomId", f.String("CustomId", true), 1, MAX_CUSTOM_ID_LENGTH);
        // Without CreateAccount an unknown ID is not registered, and the login ends in
        // AccountNotFound.
        const bool create = f.Bool("CreateAccount").value_or(false);
        f.Check();
        CheckTitle(*titleId);
        // Placed before Login, so an attempt on the anchor account is turned away before the store
        // handles it as a login.
        RefuseAnchor(*customId);
        auto outcome = store.Login(Credential::CustomId, *customId, create);
        if (!outcome) throw AccountNotFound();
        return LoginReply(*outcome);
    }

    json LoginWithGoogleAccount() {
        Fields f(body);
        const auto titleId = f.String("TitleId", true);
        // Not marked as required: a missing code is answered with InvalidGoogleToken below, the
        // same as an empty or overlong one.
        const auto code = f.String("ServerAuthCode");
        const bool create = f.Bool("CreateAccount").value_or(false);
        // This and the next read check only the type and drop the value; a number for AccessToken
        // is still reported as a field problem.
        f.String("AccessToken");
        f.Bool("SetEmail");
        f.Check();
        CheckTitle(*titleId);
        // The length is tested before hashing: 2048 bytes are accepted, 2049 refused.
        if (!code || code->empty() || code->size() > MAX_AUTH_CODE_BYTES)
            throw Failure{400, PlayfabErrorCode::InvalidGoogleToken, "Invalid Google token", {}};
        // The code is a credential: only its digest is looked up and stored.
        auto outcome = store.Login(Credential::GoogleCodeHash, Sha256Hex(*code), create);
        if (!outcome) throw AccountNotFound();
        return LoginReply(*outcome);
    }

    json GetPlayerProfile() {
        Fields f(body);
        const auto id = f.String("PlayFabId");
        bool showProfile = false;
        const bool allowed = CheckProfileConstraints(f, "ProfileConstraints", showProfile);
        f.Check();
        // Comes after Check, so a request with both a malformed field and a forbidden view is told
        // about the field.
        if (!allowed) throw ConstraintsNotAllowed();
        const PlayerRecord player = Target(id);
        json profile = {{"PlayerId", player.PlayFabId}, {"TitleId", store.Config().TitleId}};
        // A player without a name gets a profile that lacks the field, not one with an empty
        // string.
        if (!player.DisplayName.empty()) profile["DisplayName"] = player.DisplayName;
        return {{"PlayerProfile", profile}};
    }

    json GetAccountInfo() {
        Fields f(body);
        // Only an absent or null PlayFabId falls through to the next criterion. An empty string
        // counts as given and is looked up as it stands.
        const auto id = f.String("PlayFabId");
        const auto username = f.String("Username");
        const auto email = f.String("Email");
        const auto displayName = f.String("TitleDisplayName");
        f.Check();
        // Stays empty on each path that finds nobody, so the one test after the chain covers them
        // together.
        std::optional<PlayerRecord> player;
        // PlayFab's lookup order: PlayFabId, Username, Email, TitleDisplayName. This
        // server keeps no user names or e-mail addresses, so those never match.
        if (id)
            player = store.FindPlayer(*id);
        else if (username || email)
            player.reset();
        else if (displayName) {
            // Names are stored normalised; one that could not be stored matches nobody.
            if (const auto key = DisplayNameKey(*displayName)) player = store.FindByDisplayName(*key);
        } else
            player = store.FindPlayer(caller->PlayerRow);
        if (!player) throw AccountNotFound();
        // Compares rows, not the way the lookup was made: a player who finds the own account by
        // display name is still its owner.
        const bool own = player->Row == caller->PlayerRow;
        json titleInfo = {{"Created", IsoTime(player->CreatedMs)},
                          {"Origination", player->Origination},
                          {"isBanned", false},
                          {"TitlePlayerAccount", {{"Id", player->EntityId}, {"Type", "title_player_account"}}}};
        if (!player->DisplayName.empty()) titleInfo["DisplayName"] = player->DisplayName;
        // Times that are zero are left out here; IsoTime would otherwise show them as dates in
        // year 1.
        if (player->FirstLoginMs) titleInfo["FirstLogin"] = IsoTime(player->FirstLoginMs);
        if (player->LastLoginMs) titleInfo["LastLogin"] = IsoTime(player->LastLoginMs);
        json info = {{"PlayFabId", player->PlayFabId}, {"Created", IsoTime(player->CreatedMs)}, {"TitleInfo", titleInfo}};
        // A custom ID is what signs an account in: it is shown to its owner only.
        if (own && !player->CustomId.empty()) info["CustomIdInfo"] = {{"CustomId", player->CustomId}};
        return {{"AccountInfo", info}};
    }

    json UpdateUserTitleDisplayName() {
        Fields f(body);
        const auto wanted = f.String("DisplayName", true);
        f.Check();
        // Trimmed and normalised; names that would look like another or like nothing refused.
        const DisplayNameResult checked = NormaliseDisplayName(*wanted);
        // Without a Name the Problem text says why. It serves both as the message and as the
        // detail for DisplayName.
        if (!checked.Name)
            throw Failure{400, PlayfabErrorCode::InvalidParams, checked.Problem, {{"DisplayName", {checked.Problem}}}};
        const std::string& name = *checked.Name;
        // Whether the name is taken is decided by the store in the same call that sets it, so
        // there is no separate check here that another request could overtake.
        switch (store.SetDisplayName(caller->PlayerRow, name)) {
        case StoreStatus::Ok: break;
        case StoreStatus::NameNotAvailable:
            throw Failure{400, PlayfabErrorCode::NameNotAvailable, "Name not available", {}};
        default: throw AccountNotFound();
        }
        // The name as stored, which can differ from the one sent because it was trimmed and
        // normalised.
        return {{"DisplayName", name}};
    }

    json GetUserData() {
        Fields f(body);
        const auto id = f.String("PlayFabId");
        const auto keys = f.StringArray("Keys");
        const auto ifChanged = f.Integer("IfChangedFromDataVersion", 0, std::numeric_limits<uint32_t>::max());
        f.Check();
        const PlayerRecord player = Target(id);
        // Another player's data is readable only where its owner made it Public.
        const bool own = player.Row == caller->PlayerRow;
        // Absent Keys are passed on as an empty list, which asks for the player's whole data.
        UserDataSet data = store.GetUserData(player.Row, own, keys.value_or(std::vector<std::string>{}));
        // Must start as an object: a default json value is null, and a reply without records would
        // then carry "Data": null instead of {}.
        json records = json::object();
        // At data version 7 a client that sends 6 gets the records, while one that sends 7 gets an
        // empty Data. DataVersion is sent in both cases, so empty Data alone does not mean that
        // the player has none.
        if (!ifChanged || data.Version > *ifChanged) {
            for (const auto& [key, record] : data.Records)
                records[key] = {{"Value", record.Value},
                                {"LastUpdated", IsoTime(record.UpdatedMs)},
                                {"Permission", record.Public ? "Public" : "Private"}};
        }
        return {{"Data", records}, {"DataVersion", data.Version}};
    }

    json UpdateUserData() {
        const ServerConfig& config = store.Config();
        Fields f(body);
        const json* data = f.Object("Data");
        const auto removals = f.StringArray("KeysToRemove");
        const auto permission = f.String("Permission");
        // Stays false, meaning private, when Permission is absent.
        bool makePublic = false;
        if (permission) {
            // Letter case is ignored, so "PUBLIC" works. The lambda takes unsigned char because
            // tolower is undefined for negative char values, which non-ASCII bytes can be.
            std::string lower = *permission;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (lower == "public")
                makePublic = true;
            else if (lower != "private")
                f.Add("Permission", "The Permission field must be Private or Public.");
        }
        std::map<std::string, std::optional<std::string>> changes;
        // Shared by Data and KeysToRemove; nullopt marks a key for deletion. Empty keys and a
        // leading '!' are recorded for Check, but the length limits throw at once with codes of
        // their own and so come before any problem recorded so far.
        auto addKey = [&](const std::string& raw, std::optional<std::string> value) {
            // Trimming can make two entries one key: with both " a" and "a" in Data, the later one
            // visited, "a", replaces the other.
            const std::string key(TrimAsciiSpace(raw));
            if (key.empty()) return f.Add("Data", "Keys may not be empty.");
            if (key.front() == '!') return f.Add("Data", "Keys may not begin with '!': " + key);
            const auto length = CountCodePoints(key);
            if (!length || *length > config.MaxUserDataKeyLength)
                throw Failure{400, PlayfabErrorCode::KeyLengthExceeded,
                              "Keys may be at most " + std::to_string(config.MaxUserDataKeyLength) + " characters long",
                              {}};
            // Values are measured in bytes, keys in characters. A deletion has no value to
            // measure.
            if (value && value->size() > config.MaxUserDataValueBytes)
                throw Failure{400, PlayfabErrorCode::DataLengthExceeded,
                              "Values may be at most " + std::to_string(config.MaxUserDataValueBytes) + " bytes long",
                              {}};
            changes[key] = std::move(value);
        };
        if (data) {
            for (const auto& [key, value] : data->items()) {
                if (value.is_null())
                    addKey(key, std::nullopt);
                else if (value.is_string())
                    addKey(key, value.get<std::string>());
                else
                    f.Add("Data." + key, "The value must be a string or null.");
            }
        }
        // Runs after Data, so a key named in both is removed: the nullopt replaces the new value.
        if (removals)
            for (const auto& key : *removals) addKey(key, std::nullopt);
        f.Check();
        // Counts distinct keys after trimming and merging; a key named in both Data and
        // KeysToRemove counts once.
        if (changes.size() > config.MaxUserDataKeysPerRequest)
            throw Failure{400, PlayfabErrorCode::OverLimit, "Too many keys in one request",
                          {{"Data", {"At most " + std::to_string(config.MaxUserDataKeysPerRequest) +
                                     " keys may be written by one request."}}}};
        // Filled in by the store on success and returned as the player's new data version.
        int64_t version = 0;
        switch (store.UpdateUserData(caller->PlayerRow, changes, makePublic, version)) {
        case StoreStatus::Ok: break;
        case StoreStatus::TotalDataSizeExceeded:
            throw Failure{400, PlayfabErrorCode::TotalDataSizeExceeded,
                          "The player's data may hold at most " + std::to_string(config.MaxUserDataBytesPerPlayer) +
                              " bytes",
                          {}};
        default: throw AccountNotFound();
        }
        return {{"DataVersion", version}};
    }

    json UpdatePlayerStatistics() {
        // Tested before the body's fields, so a title that forbids posting gives this answer even
        // to a malformed request.
        if (!store.Config().AllowClientStatistics)
            throw Failure{400, PlayfabErrorCode::APINotEnabledForGameClientAccess,
                          "The title does not allow clients to post player statistics", {}};
        Fields f(body);
        const json* list = f.Array("Statistics", true);
        std::vector<StatisticUpdate> updates;
        if (list) {
            for (size_t i = 0; i < list->size(); ++i) {
                const json& item = (*list)[i];
                const std::string prefix = "Statistics[" + std::to_string(i) + "].";
                if (!item.is_object()) {
                    // Drops the prefix's final dot: "Statistics[2]." becomes "Statistics[2]",
                    // since the item itself is wrong and not a field in it.
                    f.Add(prefix.substr(0, prefix.size() - 1), "Each statistic update must be an object.");
                    continue;
                }
                // Each item gets a reader of its own so that its problems carry the item's index;
                // Merge then brings them into the outer reader.
                Fields g(item, prefix);
                const auto name = CheckLength(g, "StatisticName", g.String("StatisticName", true), 1,
                                              MAX_STATISTIC_NAME_LENGTH);
                const auto value = g.Integer("Value", std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max(), true);
                const auto version = g.Integer("Version", 0, std::numeric_limits<uint32_t>::max());
                f.Merge(g);
                // Only version 0 can be written. This throws at once and so goes ahead of problems
                // already merged into f.
                if (version && *version != 0)
                    throw Failure{400, PlayfabErrorCode::StatisticVersionInvalid,
                                  "Statistic version " + std::to_string(*version) + " does not exist", {}};
                // An item without a usable name or value is skipped here, but its problem is in f,
                // so the Check after the loop stops the request before a partial list is stored.
                // The cast is lossless because Integer limited the value to 32 bits.
                if (name && value) updates.push_back({*name, static_cast<int32_t>(*value)});
            }
        }
        f.Check();
        // Compares each name with those before it. The comparison is exact, so "Time" and "time"
        // both pass this loop.
        for (size_t i = 0; i < updates.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (updates[i].Name == updates[j].Name)
                    throw Failure{400, PlayfabErrorCode::DuplicateStatisticName,
                                  "The statistic " + updates[i].Name + " is named more than once", {}};
        // The list goes to the store in a single call, so one status answers for the whole
        // request.
        switch (store.UpdateStatistics(caller->PlayerRow, updates)) {
        case StoreStatus::Ok: break;
        case StoreStatus::StatisticNameConflict:
            throw Failure{400, PlayfabErrorCode::StatisticNameConflict,
                          "A statistic name differs from an existing one only in letter case", {}};
        case StoreStatus::StatisticCountLimitExceeded:
            throw Failure{400, PlayfabErrorCode::StatisticCountLimitExceeded,
                          "The title may hold at most " + std::to_string(store.Config().MaxStatistics) + " statistics",
                          {}};
        case StoreStatus::AggregationOverflow:
            throw Failure{400, PlayfabErrorCode::StatisticValueAggregationOverflow,
                          "The sum would not fit a 32-bit integer", {}};
        default: throw AccountNotFound();
        }
        // An explicit empty object; a default json value would make the reply's data null.
        return json::object();
    }

    json GetLeaderboard() {
        Fields f(body);
        const auto name = StatisticName(f);
        const auto start = f.Integer("StartPosition", 0, std::numeric_limits<int32_t>::max()).value_or(0);
        const auto count = Results(f);
        bool showProfile = false;
        const bool allowed = CheckBoardOptions(f, showProfile);
        f.Check();
        if (!allowed) throw ConstraintsNotAllowed();
        // The casts to int fit, as the start was limited to the 32-bit range and the count to
        // MAX_RESULTS.
        return BoardReply(store.Leaderboard(*name, static_cast<int>(start), static_cast<int>(count)), showProfile);
    }

    json GetLeaderboardAroundPlayer() {
        Fields f(body);
        const auto name = StatisticName(f);
        // Only read here; the player is looked up after Check, so malformed fields are reported
        // before an unknown player.
        const auto id = f.String("PlayFabId");
        const auto count = Results(f);
        bool showProfile = false;
        const bool allowed = CheckBoardOptions(f, showProfile);
        f.Check();
        if (!allowed) throw ConstraintsNotAllowed();
        // The caller's own window needs no look-up: the ticket named the player, and
        // players are never removed.
        const int64_t row = id ? Target(id).Row : caller->PlayerRow;
        // A player without a value gets an empty list: a window of other players would
        // read, to a client that takes the first row as the player's own, as a rank
        // that is not theirs.
        return BoardReply(store.LeaderboardAroundPlayer(*name, row, static_cast<int>(count)), showProfile);
    }

private:
    // The anchor account ends the leaderboard; signed in, it could post a time or take
    // a name and show up as a row of its own.
    void RefuseAnchor(const std::string& customId) {
        // The configuration names the anchor by PlayFabId while a login brings a custom ID, so the
        // account has to be fetched to compare the two. An empty setting means that there is no
        // anchor.
        const std::string& anchor = store.Config().AnchorPlayerId;
        if (anchor.empty()) return;
        const auto player = store.FindPlayer(anchor);
        if (player && !player->CustomId.empty() && player->CustomId == customId) throw AnchorRefused();
    }

    void CheckTitle(const std::string& titleId) {
        // An exact comparison: a server for "SLINGCELL" refuses "slingcell".
        if (titleId != store.Config().TitleId)
            throw Failure{400, PlayfabErrorCode::InvalidTitleId, "Invalid title ID: " + titleId, {}};
    }

    // Returned and not thrown, so each caller decides when; they throw it after Check.
    static Failure ConstraintsNotAllowed() {
        return {400, PlayfabErrorCode::RequestViewConstraintParamsNotAllowed,
                "Requested view constraints are not allowed by the title", {}};
    }

    // The player named by PlayFabId, or the caller when it is absent.
    PlayerRecord Target(const std::optional<std::string>& id) {
        auto player = id ? store.FindPlayer(*id) : store.FindPlayer(caller->PlayerRow);
        if (!player) throw AccountNotFound();
        return *player;
    }

    std::optional<std::string> StatisticName(Fields& f) {
        return CheckLength(f, "StatisticName", f.String("StatisticName", true), 1, MAX_STATISTIC_NAME_LENGTH);
    }

    // A count of 0 is accepted and passed on as 0; only an absent one becomes 10.
    static int64_t Results(Fields& f) {
        return f.Integer("MaxResultsCount", 0, MAX_RESULTS).value_or(DEFAULT_RESULTS);
    }

    static bool CheckBoardOptions(Fields& f, bool& showProfile) {
        const bool allowed = CheckProfileConstraints(f, "ProfileConstraints", showProfile);
        const auto version = f.Integer("Version", 0, std::numeric_limits<int32_t>::max());
        const bool specific = f.Bool("UseSpecificVersion").value_or(false);
        // Version matters only together with UseSpecificVersion: 3 by itself is ignored, 3 with
        // the flag set to true is refused.
        if (specific && version.value_or(0) != 0) {
            // Reports malformed fields first. A forbidden profile view, by contrast, is reported
            // after this version failure, because the caller looks at the result only once this
            // method returns.
            f.Check();
            throw Failure{400, PlayfabErrorCode::LeaderboardVersionNotAvailable,
                          "Only version 0 of a leaderboard exists", {}};
        }
        return allowed;
    }

    json BoardReply(const std::vector<LeaderboardRow>& rows, bool showProfile) {
        // An explicit array, so that a board without rows is sent as [] and not as null.
        json list = json::array();
        for (const auto& row : rows) {
            json entry = {{"PlayFabId", row.PlayFabId}, {"StatValue", row.Value}, {"Position", row.Position}};
            if (!row.DisplayName.empty()) entry["DisplayName"] = row.DisplayName;
            // Repeats the row's ID and name in the shape GetPlayerProfile uses, for clients that
            // sent ProfileConstraints.
            if (showProfile) {
                json profile = {{"PlayerId", row.PlayFabId}, {"TitleId", store.Config().TitleId}};
                if (!row.DisplayName.empty()) profile["DisplayName"] = row.DisplayName;
                entry["Profile"] = profile;
            }
            list.push_back(std::move(entry));
        }
        // The constant matches CheckBoardOptions, which accepts no other specific version.
        return {{"Leaderboard", list}, {"Version", 0}};
    }

    json LoginReply(const LoginOutcome& o) {
        // The record's last login is taken as the present, so the entity token's expiry is counted
        // from it without reading a clock.
        const int64_t now = o.Player.LastLoginMs;
        // LastLoginTime is the login before this one. If that is 0, IsoTime sends the year 1 text.
        return {{"SessionTicket", o.SessionTicket},
                {"PlayFabId", o.Player.PlayFabId},
                {"NewlyCreated", o.NewlyCreated},
                {"SettingsForUser", {{"NeedsAttribution", false}, {"GatherDeviceInfo", false}, {"GatherFocusInfo", false}}},
                {"LastLoginTime", IsoTime(o.PreviousLoginMs)},
                {"EntityToken",
                 {{"EntityToken", RandomHex(32)},
                  {"TokenExpiration", IsoTime(now + ENTITY_TOKEN_LIFETIME_MS)},
                  {"Entity",
                   {{"Id", o.Player.EntityId},
                    {"Type", "title_player_account"},
                    {"TypeString", "title_player_account"}}}}}};
    }

    PlayerStore& store;
    const json& body;
    // Null for operations whose table entry needs no ticket, which are the two logins. The others
    // may dereference it because Handle refuses them without a session.
    const Session* caller;
};

using Operation = json (Handlers::*)();

struct OperationInfo {
    Operation run;
    // Must be true for a method that reads caller; with false, Handle passes a null pointer.
    bool needsTicket;
};

// The table is built on first use, which C++ makes thread-safe for a local static, and is not
// changed afterwards. Names match exactly, including letter case.
const std::unordered_map<std::string, OperationInfo>& Operations() {
    static const std::unordered_map<std::string, OperationInfo> table = {
        {"LoginWithCustomID", {&Handlers::LoginWithCustomID, false}},
        {"LoginWithGoogleAccount", {&Handlers::LoginWithGoogleAccount, false}},
        {"GetPlayerProfile", {&Handlers::GetPlayerProfile, true}},
        {"GetAccountInfo", {&Handlers::GetAccountInfo, true}},
        {"UpdateUserTitleDisplayName", {&Handlers::UpdateUserTitleDisplayName, true}},
        {"GetUserData", {&Handlers::GetUserData, true}},
        {"UpdateUserData", {&Handlers::UpdateUserData, true}},
        {"UpdatePlayerStatistics", {&Handlers::UpdatePlayerStatistics, true}},
        {"GetLeaderboard", {&Handlers::GetLeaderboard, true}},
        {"GetLeaderboardAroundPlayer", {&Handlers::GetLeaderboardAroundPlayer, true}},
    };
    return table;
}

// Drops parameters, outer spaces and letter case: "Application/JSON; charset=utf-8" is accepted.
// Without a ';' the whole header is compared, and an empty one is refused.
bool IsJsonContentType(const std::string& header) {
    std::string type = header.substr(0, header.find(';'));
    type = std::string(TrimAsciiSpace(type));
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type == "application/json";
}

}  // namespace

// Keeps a reference, so the store must outlive the service.
ApiService::ApiService(PlayerStore& s) : store(s) {}

ApiResponse ApiService::Handle(const ApiRequest& request) {
    const bool asSuccess = request.ReportErrorAsSuccess;
    const auto& table = Operations();
    const auto op = table.find(request.Operation);
    // Comes before the ticket check, so an unknown name is answered with 404 whether or not the
    // caller is signed in.
    if (op == table.end()) return NotFound("/Client/" + request.Operation, asSuccess);
    try {
        if (!IsJsonContentType(request.ContentType))
            throw Failure{400, PlayfabErrorCode::InvalidContentType,
                          "The Content-Type must be application/json", {}};
        // Declared outside the ticket block because the handler keeps a pointer to it until it has
        // run.
        std::optional<Session> session;
        if (op->second.needsTicket) {
            session = store.Authenticate(request.Authorization);
            // A ticket of the anchor account (issued before its logins were refused) is
            // no ticket at all.
            if (session && !store.Config().AnchorPlayerId.empty() &&
                session->PlayFabId == store.Config().AnchorPlayerId)
                session.reset();
            if (!session)
                throw Failure{401, PlayfabErrorCode::NotAuthenticated,
                              "This API method does not allow anonymous callers.", {}};
        }
        // With exceptions off, bad JSON gives a discarded value and a 400 reply. A parse exception
        // would land in the last catch below and be reported as a server failure.
        const json body = json::parse(request.Body, nullptr, /*allow_exceptions=*/false);
        if (body.is_discarded())
            throw Failure{400, PlayfabErrorCode::InvalidRequest, "The request body is not valid JSON", {}};
        // Arrays and bare values are valid JSON too, but Fields looks its members up by name and
        // needs an object.
        if (!body.is_object())
            throw Failure{400, PlayfabErrorCode::InvalidRequest, "The request body must be a JSON object", {}};
        Handlers handlers(store, body, session ? &*session : nullptr);
        return SuccessReply((handlers.*(op->second.run))());
    } catch (const Failure& f) {
        // Failure does not derive from std::exception, so the handler below would not catch it.
        return ErrorReply(f, asSuccess);
    } catch (const std::exception& e) {
        // The store rolled back: nothing was changed, and the client is told so.
        ApiResponse r = ErrorReply(
            {500, PlayfabErrorCode::UnkownError, "The server could not complete the request; nothing was changed", {}},
            asSuccess);
        // The exception text stays out of the body: the client sees only the fixed message, while
        // the caller of Handle can read the cause here.
        r.Problem = e.what();
        return r;
    }
}

ApiResponse ApiService::BodyTooLarge(size_t limitBytes, bool reportErrorAsSuccess) {
    return ErrorReply({413, PlayfabErrorCode::BodyTooLarge,
                       "The request body is larger than " + std::to_string(limitBytes) + " bytes", {}},
                      reportErrorAsSuccess);
}

ApiResponse ApiService::NotFound(const std::string& path, bool reportErrorAsSuccess) {
    return ErrorReply({404, PlayfabErrorCode::InvalidAPIEndpoint, "There is no API at " + path, {}},
                      reportErrorAsSuccess);
}

// Shares its error code with a wrong Content-Type in Handle; the status tells them apart, 415 here
// and 400 there.
ApiResponse ApiService::UnsupportedEncoding(bool reportErrorAsSuccess) {
    return ErrorReply({415, PlayfabErrorCode::InvalidContentType,
                       "The Content-Encoding must be gzip or deflate, or none", {}},
                      reportErrorAsSuccess);
}

ApiResponse ApiService::BrokenEncoding(bool reportErrorAsSuccess) {
    return ErrorReply({400, PlayfabErrorCode::InvalidRequest,
                       "The request body could not be decoded as its Content-Encoding says", {}},
                      reportErrorAsSuccess);
}

// Uses InvalidRequest because PlayfabErrorCode has no code for oversized headers; the 431 status
// and the message carry the detail.
ApiResponse ApiService::HeadersTooLarge(size_t limitBytes, bool reportErrorAsSuccess) {
    return ErrorReply({431, PlayfabErrorCode::InvalidRequest,
                       "The request headers are larger than " + std::to_string(limitBytes) + " bytes", {}},
                      reportErrorAsSuccess);
}

ApiResponse ApiService::ShuttingDown(bool reportErrorAsSuccess) {
    return ErrorReply({503, PlayfabErrorCode::ServiceUnavailable, "The server is stopping; try again", {}},
                      reportErrorAsSuccess);
}

// Asks the same table as Handle, so the two cannot disagree about which names exist.
bool ApiService::IsOperation(const std::string& name) { return Operations().count(name) != 0; }

}  // namespace slingcell::server
