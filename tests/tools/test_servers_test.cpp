// The servers the network tests rely on, checked over a plain socket.
#include <gtest/gtest.h>

#include "testkit/servers.h"
#include "testkit/testkit.h"

using namespace launcher::test;
using nlohmann::json;

// The object is 1000 bytes, so its last byte is number 999. FaultServer::Pattern(end, start) gives
// the bytes from start up to but not including end, so Pattern(1000, 100) is the 900-byte tail
// that "bytes=100-" asks for.
TEST(Nginx, ServesRangesLikeACdn) {
    ScratchDir root("www");
    WriteFile(root / L"obj.bin", FaultServer::Pattern(1000));
    NginxServer nginx(root.path());
    ASSERT_TRUE(nginx.started()) << nginx.ErrorLog();

    RawResponse r = RawHttp(nginx.port(), "GET", "/obj.bin");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, FaultServer::Pattern(1000));
    r = RawHttp(nginx.port(), "GET", "/obj.bin", "Range: bytes=100-\r\n");
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.Header("Content-Range"), "bytes 100-999/1000");
    EXPECT_EQ(r.body, FaultServer::Pattern(1000, 100));
    // Offset 1000 is one past the last byte, so no byte can satisfy the range. The 416 answer then
    // states only the size, which a client can use to see that its part is already as long as the
    // object.
    r = RawHttp(nginx.port(), "GET", "/obj.bin", "Range: bytes=1000-\r\n");
    EXPECT_EQ(r.status, 416);
    EXPECT_EQ(r.Header("Content-Range"), "bytes */1000");
    EXPECT_EQ(RawHttp(nginx.port(), "GET", "/none").status, 404);
}

class FaultServerTest : public ::testing::Test {
protected:
    // Must run before Get or any use of server_, which is null until then. It returns void because
    // the ASSERT macros can only be used in a function that does.
    void Serve(const json& rules) {
        server_ = std::make_unique<FaultServer>(rules);
        ASSERT_TRUE(server_->started());
    }
    // The headers go out as raw text, so each one passed here has to carry its own CR LF.
    RawResponse Get(const std::string& path, const std::string& headers = {}) {
        return RawHttp(server_->port(), "GET", path, headers);
    }
    std::unique_ptr<FaultServer> server_;
};

TEST_F(FaultServerTest, RangesByDefault) {
    Serve({{"/p", {{"pattern", 100}}}});
    RawResponse r = Get("/p");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Length"), "100");
    EXPECT_EQ(r.body, FaultServer::Pattern(100));
    r = Get("/p", "Range: bytes=10-\r\n");
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.Header("Content-Range"), "bytes 10-99/100");
    EXPECT_EQ(r.body, FaultServer::Pattern(100, 10));
    // The last position of a range is inclusive while the end given to Pattern is not: bytes 10 to
    // 19 are ten bytes, Pattern(20, 10).
    r = Get("/p", "Range: bytes=10-19\r\n");
    EXPECT_EQ(r.body, FaultServer::Pattern(20, 10));
    r = Get("/p", "Range: bytes=100-\r\n");
    EXPECT_EQ(r.status, 416);
    EXPECT_EQ(r.Header("Content-Range"), "bytes */100");
    EXPECT_EQ(Get("/unknown").status, 404);
}

// Each path bends one aspect of the answer, so a failure here points at the rule key that stopped
// working.
TEST_F(FaultServerTest, AnswersAsTold) {
    Serve({{"/ignore", {{"body", "whole"}, {"range", "ignore"}}},
           {"/status", {{"status", 503}, {"body", "busy"}, {"headers", {{"Retry-After", "3"}}}}},
           {"/star", {{"status", 206}, {"content_range", "bytes */50"}, {"pattern", 50}}},
           {"/shift", {{"content_range", "bytes 7-49/50"}, {"slice_from", 7}, {"pattern", 50}}},
           {"/nolength", {{"body", "abc"}, {"content_length", false}}},
           {"/announce", {{"body", "abc"}, {"content_length", 10}}},
           {"/short", {{"pattern", 100}, {"send_limit", 30}}},
           {"/zip", {{"body", "zzzzzzzzzz"}, {"gzip", true}}}});
    // With the range ignored the answer is all five letters under a 200, not "ole" under a 206.
    RawResponse r = Get("/ignore", "Range: bytes=2-\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "whole");
    r = Get("/status");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "busy");
    EXPECT_EQ(r.Header("Retry-After"), "3");
    r = Get("/star", "Range: bytes=5-\r\n");
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.Header("Content-Range"), "bytes */50");
    // The stated range and the bytes sent are set by separate keys. Here they agree with each
    // other, 7 to 49, but not with the request, which asked for 5 onwards.
    r = Get("/shift", "Range: bytes=5-\r\n");
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.Header("Content-Range"), "bytes 7-49/50");
    EXPECT_EQ(r.body, FaultServer::Pattern(50, 7));
    // With no length stated, only the closing of the connection tells the client where the body
    // ends.
    r = Get("/nolength");
    EXPECT_EQ(r.Header("Content-Length"), "");
    EXPECT_EQ(r.Header("Connection"), "close");
    EXPECT_EQ(r.body, "abc");
    EXPECT_EQ(Get("/announce").Header("Content-Length"), "10");
    // The length header still promises 100 bytes although sending stops after 30, which is how a
    // broken transfer looks to a client.
    r = Get("/short");
    EXPECT_EQ(r.Header("Content-Length"), "100");
    EXPECT_EQ(r.body, FaultServer::Pattern(30));
    // Compression is applied only when the request offers to accept it, even though the rule asks
    // for it.
    EXPECT_EQ(Get("/zip").Header("Content-Encoding"), "");
    EXPECT_EQ(Get("/zip", "Accept-Encoding: gzip\r\n").Header("Content-Encoding"), "gzip");
}

TEST_F(FaultServerTest, SequencesCountsAndReload) {
    // An array is used up one rule per request.
    Serve({{"/seq", json::array({{{"status", 500}}, {{"body", "second"}}, {{"body", "then"}}})}});
    EXPECT_EQ(Get("/seq").status, 500);
    EXPECT_EQ(Get("/seq").body, "second");
    EXPECT_EQ(Get("/seq").body, "then");
    EXPECT_EQ(Get("/seq?x=1").body, "then") << "the last rule repeats; the query is not part of the key";
    Get("/missing");
    EXPECT_EQ(server_->Count("/seq"), 4);
    EXPECT_EQ(server_->Count("/missing"), 1);
    EXPECT_EQ(server_->Count("/never"), 0);

    // Four requests for /seq and one for /missing, in order of arrival; a path without a rule is
    // recorded too. The log keeps the query that the counters leave out, so index 3 is the fourth
    // request with "?x=1".
    const json requests = server_->Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[3]["path"], "/seq?x=1");
    EXPECT_EQ(HeaderOf(requests[0], "host"), "127.0.0.1");

    ASSERT_TRUE(server_->ResetCounts());
    EXPECT_EQ(server_->Count("/seq"), 0);
    EXPECT_TRUE(server_->Requests().empty());

    // Two rules are needed to show the restart: a position carried over from the four earlier
    // requests would answer "again" first.
    ASSERT_TRUE(server_->SetRules({{"/seq", json::array({{{"body", "fresh"}}, {{"body", "again"}}})}}));
    EXPECT_EQ(Get("/seq").body, "fresh") << "a reload starts sequences afresh";
    EXPECT_EQ(Get("/seq").body, "again");
}

// A rule may name an object's path as a file name is written; the request carries the
// path percent-encoded as the launcher encodes it.
TEST_F(FaultServerTest, RulesNamedByFileNameMatchTheirEncodedAddress) {
    Serve({{"/o/100% done#1 [x].pak", {{"body", "one"}}},
           {"/o/d\xC3\xA9j\xC3\xA0/a+b=c.bin", {{"body", "two"}}},
           {"/o/raw%20", {{"body", "as written"}}}});
    // The percent sign becomes %25, the space %20, the hash %23 and the brackets %5B and %5D,
    // while the slashes stay as separators.
    EXPECT_EQ(Get("/o/100%25%20done%231%20%5Bx%5D.pak").body, "one");
    EXPECT_EQ(Get("/o/d%C3%A9j%C3%A0/a%2Bb%3Dc.bin").body, "two");
    EXPECT_EQ(Get("/o/d%C3%A9j%C3%A0/a%2Bb%3Dc.bin?v=2").body, "two");
    EXPECT_EQ(Get("/o/raw%20").body, "as written");  // a key that is already an address
    // Decoded, this is "100 done" without the percent sign, which is no rule's name.
    EXPECT_EQ(Get("/o/100%20done").status, 404);
    // Count takes the name as the rule wrote it. The second name was asked for twice, once with a
    // query.
    EXPECT_EQ(server_->Count("/o/100% done#1 [x].pak"), 1);
    EXPECT_EQ(server_->Count("/o/d\xC3\xA9j\xC3\xA0/a+b=c.bin"), 2);
}
