// One request line in, one reply line out: decoding with the reader's
// positions, the reply's field order and compact values.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "daemon/service/service.hpp"

namespace qenc::daemon {
namespace {

// Goes through the service's line entry point and compares the serialised text. Unlike a
// comparison of parsed JSON, this also catches a change in field order, spacing or number format.
std::string reply_to(QenService& service, std::string_view line) {
    std::string out;
    service.handle_json_line(line).serialize(out);
    return out;
}

TEST(ServiceProtocol, LinesAndTheirExactReplies) {
    // A column in an error is where the reader stood when it noticed the problem. In the row with
    // two ids, the second "id" key covers columns 9 to 12, so column 12 is its closing quote. A
    // line that cannot be decoded is answered with a null id even if an id was already read, while
    // an unsupported method keeps its id. An id may be any JSON value and comes back in normal
    // form, with 1.50 as 1.5 and object keys sorted. The array form gives id, method and params by
    // position, and params may be left off.
    const struct {
        const char* line;
        const char* reply;
    } rows[] = {
        {"", R"({"id":null,"ok":false,"error":"EOF while parsing a value at line 1 column 0"})"},
        {"{}", R"({"id":null,"ok":false,"error":"missing field `method` at line 1 column 2"})"},
        {R"({"method":"lifecycle/ping"})", R"({"id":null,"ok":true,"result":{"status":"ok"}})"},
        {R"({"id":7,"method":"lifecycle/ping"})", R"({"id":7,"ok":true,"result":{"status":"ok"}})"},
        {R"({"id":null,"method":"lifecycle/ping","params":null})", R"({"id":null,"ok":true,"result":{"status":"ok"}})"},
        {R"( {"id":1.50,"method":"lifecycle/ping"} )", R"({"id":1.5,"ok":true,"result":{"status":"ok"}})"},
        {R"({"id":{"b":1,"a":[true]},"method":"lifecycle/ping"})",
         R"({"id":{"a":[true],"b":1},"ok":true,"result":{"status":"ok"}})"},
        {R"({"id":"a","method":"x/y"})", R"({"id":"a","ok":false,"error":"unsupported method: x/y"})"},
        {R"({"id":"a","method":"Lifecycle/ping"})", R"({"id":"a","ok":false,"error":"unsupported method: Lifecycle/ping"})"},
        {R"({"id":"a","method":"lifecycle/ping "})", R"({"id":"a","ok":false,"error":"unsupported method: lifecycle/ping "})"},
        {R"({"id":"a","method":""})", R"({"id":"a","ok":false,"error":"unsupported method: "})"},
        {R"({"id":2,"method":"lifecycle/ping","extra":1,"extra":2})", R"({"id":2,"ok":true,"result":{"status":"ok"}})"},
        {R"({"id":1,"id":2,"method":"lifecycle/ping"})",
         R"({"id":null,"ok":false,"error":"duplicate field `id` at line 1 column 12"})"},
        {R"({"method":"a","method":"lifecycle/ping"})",
         R"({"id":null,"ok":false,"error":"duplicate field `method` at line 1 column 22"})"},
        {R"({"id":1,"method":"lifecycle/ping","params":1,"params":2})",
         R"({"id":null,"ok":false,"error":"duplicate field `params` at line 1 column 53"})"},
        {R"([1,"lifecycle/ping"])", R"({"id":1,"ok":true,"result":{"status":"ok"}})"},
        {R"([1,"lifecycle/ping",{}])", R"({"id":1,"ok":true,"result":{"status":"ok"}})"},
        {"[]", R"({"id":null,"ok":false,"error":"invalid length 0, expected struct Request with 3 elements at line 1 column 2"})"},
        {"[1]", R"({"id":null,"ok":false,"error":"invalid length 1, expected struct Request with 3 elements at line 1 column 3"})"},
        {R"([1,"lifecycle/ping",null,4])", R"({"id":null,"ok":false,"error":"trailing characters at line 1 column 26"})"},
        {"5", R"({"id":null,"ok":false,"error":"invalid type: integer `5`, expected struct Request at line 1 column 1"})"},
        {R"("x")", R"({"id":null,"ok":false,"error":"invalid type: string \"x\", expected struct Request at line 1 column 3"})"},
        {R"({"method":5})", R"({"id":null,"ok":false,"error":"invalid type: integer `5`, expected a string at line 1 column 11"})"},
        {R"({"method":"lifecycle/ping"} x)", R"({"id":null,"ok":false,"error":"trailing characters at line 1 column 29"})"},
        {R"({"id":1,"method":"lifecycle/ping"})"
         "\r",
         R"({"id":1,"ok":true,"result":{"status":"ok"}})"},
        {R"({"id":"\u00e9\n","method":"q"})", "{\"id\":\"\xC3\xA9\\n\",\"ok\":false,\"error\":\"unsupported method: q\"}"},
    };
    // One service answers all rows, so a line that fails must not disturb the replies to the lines
    // after it.
    QenService service;
    for (const auto& row : rows) EXPECT_EQ(reply_to(service, row.line), row.reply) << row.line;
    EXPECT_FALSE(service.shutdown);
}

TEST(ServiceProtocol, NestingIsLimited) {
    QenService service;
    // The request object itself counts as one level. With 126 arrays inside, the depth is 127 and
    // is accepted; one more array makes 128 and is refused.
    const std::string deep = R"({"method":"lifecycle/ping","params":)" + std::string(126, '[') + std::string(126, ']') + "}";
    EXPECT_EQ(reply_to(service, deep), R"({"id":null,"ok":true,"result":{"status":"ok"}})");
    const std::string deeper = R"({"method":"lifecycle/ping","params":)" + std::string(127, '[') + std::string(127, ']') + "}";
    // Only the message text is looked for, so the test does not depend on the position at which
    // the reader gives up.
    EXPECT_NE(reply_to(service, deeper).find("recursion limit exceeded"), std::string::npos);
}

TEST(ServiceProtocol, NotificationsCarryTheirMethod) {
    // The response is filled in by hand, without a request, so its id stays null. A set method is
    // written between id and ok; the replies to requests above show no such field.
    Response note;
    note.method = "diagnostics/notify";
    note.ok = true;
    note.result = nlohmann::json::object({{"uri", "a"}});
    std::string out;
    note.serialize(out);
    EXPECT_EQ(out, R"({"id":null,"method":"diagnostics/notify","ok":true,"result":{"uri":"a"}})");
}

}  // namespace
}  // namespace qenc::daemon
