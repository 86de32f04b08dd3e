#include "cors.h"

#include <gtest/gtest.h>

using namespace tamsell::server;

namespace {
Request with_headers(std::string method, Headers headers) {
  Request r;
  r.method = std::move(method);
  r.target = "/v1/rooms";
  r.headers = std::move(headers);
  return r;
}
std::optional<std::string> header(const Response& r, std::string_view name) {
  for (const auto& [key, value] : r.headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}
}  // namespace

TEST(Cors, EchoesOnlyListedOriginsAndAlwaysVaries) {
  const Cors cors({"tamsell://app", "http://127.0.0.1:8780"});
  for (const char* origin : {"tamsell://app", "http://127.0.0.1:8780"}) {
    const Headers h = cors.headers_for(with_headers("GET", {{"Origin", origin}}));
    EXPECT_EQ(h, (Headers{{"Vary", "Origin"}, {"Access-Control-Allow-Origin", origin}}));
  }
  for (const char* origin : {"https://evil.test", "null", "tamsell://app.evil", "http://127.0.0.1:8781", "*"})
    EXPECT_EQ(cors.headers_for(with_headers("GET", {{"Origin", origin}})), (Headers{{"Vary", "Origin"}}))
        << origin;
  EXPECT_EQ(cors.headers_for(with_headers("GET", {})), (Headers{{"Vary", "Origin"}}));
}

TEST(Cors, PreflightDecisions) {
  const Cors cors({"tamsell://app"});
  struct Case {
    const char* origin;
    const char* method;
    const char* headers;  // nullptr: not sent
    int status;
  } cases[] = {
      {"tamsell://app", "POST", "content-type, authorization", 204},
      {"tamsell://app", "DELETE", "Authorization", 204},
      {"tamsell://app", "GET", nullptr, 204},
      // The program's presence report is a PUT.
      {"tamsell://app", "PUT", "authorization", 204},
      {"tamsell://app", "PATCH", nullptr, 403},
      {"tamsell://app", "POST", "content-type, x-custom", 403},
      {"https://evil.test", "POST", "content-type", 403},
  };
  for (const Case& c : cases) {
    Headers h{{"Origin", c.origin}, {"Access-Control-Request-Method", c.method}};
    if (c.headers) h.emplace_back("Access-Control-Request-Headers", c.headers);
    const Request request = with_headers("OPTIONS", h);
    ASSERT_TRUE(cors.is_preflight(request));
    const Response r = cors.preflight(request);
    EXPECT_EQ(r.status, c.status) << c.origin << " " << c.method;
    EXPECT_EQ(header(r, "Vary"), "Origin");
    if (c.status == 204) {
      EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), c.origin);
      EXPECT_EQ(header(r, "Access-Control-Allow-Headers"), "Authorization, Content-Type");
      EXPECT_NE(header(r, "Access-Control-Allow-Methods")->find(c.method), std::string::npos);
    } else {
      EXPECT_FALSE(header(r, "Access-Control-Allow-Origin").has_value());
    }
  }
  EXPECT_FALSE(cors.is_preflight(with_headers("OPTIONS", {{"Origin", "tamsell://app"}})));
}

TEST(Cors, CoversTheApiAndHealthOnly) {
  EXPECT_TRUE(Cors::applies_to("/v1/rooms"));
  EXPECT_TRUE(Cors::applies_to("/v1/galene/auth"));
  EXPECT_TRUE(Cors::applies_to("/healthz"));
  EXPECT_FALSE(Cors::applies_to("/v10/rooms"));
  EXPECT_FALSE(Cors::applies_to("/updates/latest.json"));
}
