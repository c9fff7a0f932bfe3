/*
 * Pins down how IncomingMessage::parse classifies texts, and how the plain reply header scanner
 * and find_request_id behave. Most tests feed literal gateway texts and compare the kind, request
 * id, body or calendar record. Table-driven tests loop over cases and print the failing text. The
 * plain header cases also check that the fast path ends exactly where json::parse_prefix ends, and
 * that parse then gives the same Response and id.
 */
#include "tavik/types/incoming_message.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "tavik/types/headers.hpp"

namespace sdk_core::tavik::types {
namespace {

using Kind = IncomingMessage::Kind;

// The header is in the plain reply form with all six members in alphabetical order, showing that
// member order is free. The body holds a TAStatus and an XBFTXORD object.
constexpr std::string_view reply_text =
    R"({"_code":0,"_mesg":"","_oprn":"XBFTXORD","_requestID":"12","_time":"09:00:01.123","Z":0})"
    R"({"TAStatus":{"cause":"","code":0,"count":1,"date":"20240102","erro":"0","time":"090001"},)"
    R"("XBFTXORD":{"comm":"A0001","txse":"7"}})";

// Builds a notice with `subject` placed in `_t`, followed by `body` verbatim. The subject is not
// escaped, so it must hold no quote or backslash.
std::string notice(std::string_view subject, std::string_view body) {
    return std::string(R"({"U":"u1","_c":"c1","_t":")") + std::string(subject) + "\"}" + std::string(body);
}

TEST(IncomingMessage, AReplyCarriesItsRequestIdAndBody) {
    const auto m = IncomingMessage::parse(reply_text);
    ASSERT_TRUE(m.has_value()) << m.error().message();
    EXPECT_EQ(m->kind, Kind::Response);
    EXPECT_EQ(m->request_id, "12");
    EXPECT_EQ(m->body.root().to_value()["XBFTXORD"]["comm"], "A0001");
    EXPECT_FALSE(m->calendar.has_value());

    // The three required members alone give a Response, here with an empty object body.
    const auto minimal = IncomingMessage::parse(R"({"_requestID":"12","Z":0,"_code":0}{})");
    ASSERT_TRUE(minimal.has_value());
    EXPECT_EQ(minimal->kind, Kind::Response);
    EXPECT_EQ(minimal->request_id, "12");
    EXPECT_EQ(minimal->body, json::Value::object());
}

TEST(IncomingMessage, ClassifiesByHeaderFormAndTopic) {
    struct Case {
        std::string text;
        Kind kind;
    };
    // Each row is a full text and its expected kind. Together the rows cover the header forms,
    // each topic with its domn and _oxtp combinations, and exact topic matching.
    const Case cases[] = {
        // A reply header without Z is a plain header.
        {R"({"_requestID":"12","_code":0}{})", Kind::Other},
        // A reply wins over a notice when both fit.
        {R"({"_requestID":"3","Z":0,"_code":0,"_c":"c","_t":"a.XBFTXFIL","U":"u"}{})", Kind::Response},
        {R"({"_c":"c","_t":"SYS.STATE","Z":1,"_code":0,"_time":"t"}{"a":1})", Kind::System},
        {R"({"_c":"c","_t":"SYS.STATE","Z":1,"_code":0,"_time":"t","_mesg":"m"}{})", Kind::System},
        {R"({"_intf":"i","_oprn":"o"}{})", Kind::Other},
        {R"({}{})", Kind::Other},
        // A header given as an array is read by position.
        {R"(["c","a.XBFTXFIL","u"]{})", Kind::Filled},
        {notice("p.q.XBFTXORD", R"({"_oxtp":90,"domn":1})"), Kind::Order},
        {notice("p.XBFTXORD", R"({"_oxtp":0})"), Kind::Order},
        {notice("p.XBFTXORD", R"({"_oxtp":10})"), Kind::Order},
        {notice("p.XBFTXORD", R"({"_oxtp":15,"domn":1})"), Kind::OrderChanged},
        {notice("p.XBFTXORD", R"({"_oxtp":-1})"), Kind::OrderChanged},
        {notice("p.XBFTXORD", R"({"_oxtp":90,"domn":2})"), Kind::FutOptOrder},
        {notice("p.XBFTXORD", R"({"_oxtp":30,"domn":2})"), Kind::FutOptOrderChanged},
        {notice("p.XBFTXORD", R"({"_oxtp":30,"domn":-5})"), Kind::FutOptOrderChanged},
        {notice("p.XBFTXFIL", R"({"domn":1})"), Kind::Filled},
        {notice("p.XBFTXFIL", R"({"domn":2})"), Kind::FutOptFilled},
        {notice("p.XBFTXFIL", R"({"domn":"2"})"), Kind::Filled},
        {notice("p.XBFTXFIL", R"({"domn":2.0})"), Kind::Filled},
        {notice("p.XBFTXFIL", R"({"domn":null})"), Kind::Filled},
        {notice("p.XBFTXFIL", R"({"domn":9223372036854775808})"), Kind::Filled},
        {notice("p.XBFTXFIL", R"([])"), Kind::Filled},
        {notice("p.XBFTXFIM", R"({})"), Kind::Notify},
        {notice("p.xbftxord", R"({"_oxtp":0})"), Kind::Notify},
        {notice("p.XBFTXORDX", R"({"_oxtp":0})"), Kind::Notify},
        {notice("p.XBFTXORD.", R"({})"), Kind::Notify},
        {notice(".", R"({})"), Kind::Notify},
        // Whitespace before either value; anything after the body is ignored.
        {"  \n" + notice("p.XBFTXFIL", "\t {\"domn\":1} garbage ]]"), Kind::Filled},
    };
    for (const auto& c : cases) {
        const auto m = IncomingMessage::parse(c.text);
        // ASSERT stops at the first text that fails to parse, since the kind check would otherwise
        // read from an error.
        ASSERT_TRUE(m.has_value()) << c.text << ": " << m.error().message();
        EXPECT_EQ(m->kind, c.kind) << c.text;
    }
}

TEST(IncomingMessage, AByteOrderMarkOrWhitespaceBeforeTheHeaderIsReadPast) {
    const std::string mark = "\xEF\xBB\xBF";
    // Each prefix is tried before a plain reply, a reply read in full, a notice and an unreadable
    // text. This shows the fast path, the full path and find_request_id all skip it alike.
    const std::string prefixes[] = {mark, " \r\n\t", mark + "\n "};
    // The body is cut off inside a key, so parse fails while the id in the complete header can
    // still be found.
    const std::string unreadable = R"({"Z":0,"_code":0,"_requestID":"12"}{"TAStatus":{"co)";
    for (const auto& prefix : prefixes) {
        SCOPED_TRACE(::testing::PrintToString(prefix));
        const auto reply = IncomingMessage::parse(prefix + std::string(reply_text));
        ASSERT_TRUE(reply.has_value()) << reply.error().message();
        EXPECT_EQ(reply->kind, Kind::Response);
        EXPECT_EQ(reply->request_id, "12");
        EXPECT_EQ(reply->body.root().to_value()["XBFTXORD"]["comm"], "A0001");
        // A header that is not in the plain form is read in full, past the same prefix.
        const auto full = IncomingMessage::parse(prefix + R"({"_requestID":"5","Z":0,"_code":0,"x":[1]}{})");
        ASSERT_TRUE(full.has_value()) << full.error().message();
        EXPECT_EQ(full->kind, Kind::Response);
        EXPECT_EQ(full->request_id, "5");
        const auto filled = IncomingMessage::parse(prefix + notice("p.XBFTXFIL", R"({"domn":1})"));
        ASSERT_TRUE(filled.has_value()) << filled.error().message();
        EXPECT_EQ(filled->kind, Kind::Filled);
        EXPECT_FALSE(IncomingMessage::parse(prefix + unreadable).has_value());
        EXPECT_EQ(find_request_id(prefix + unreadable), "12");
    }
    // The mark is passed over only where the text starts.
    EXPECT_FALSE(IncomingMessage::parse(" " + mark + std::string(reply_text)).has_value());
    EXPECT_FALSE(IncomingMessage::parse(mark + mark + std::string(reply_text)).has_value());
}

TEST(IncomingMessage, ACalendarNoticeCarriesItsRecord) {
    // The record is read from an object body; a missing `c15` and a null `c15` both leave the
    // optional empty.
    const auto m = IncomingMessage::parse(
        notice("CAL.NGCCALND", R"({"domn":1,"sbdm":0,"lino":0,"mark":"TSE","sess":1})"));
    ASSERT_TRUE(m.has_value()) << m.error().message();
    EXPECT_EQ(m->kind, Kind::Calendar);
    ASSERT_TRUE(m->calendar.has_value());
    EXPECT_EQ(m->calendar->mark, "TSE");
    EXPECT_EQ(m->calendar->sess, 1);
    EXPECT_FALSE(m->calendar->c15.has_value());

    const auto null_unit =
        IncomingMessage::parse(notice("CAL.NGCCALND", R"({"domn":1,"sbdm":0,"lino":0,"mark":"TSE","sess":1,"c15":null})"));
    ASSERT_TRUE(null_unit.has_value()) << null_unit.error().message();
    EXPECT_FALSE(null_unit->calendar->c15.has_value());
    // An array body is read by position into the same record.
    const auto array_form = IncomingMessage::parse(notice("CAL.NGCCALND", R"([1,0,0,"TSE",1,null])"));
    ASSERT_TRUE(array_form.has_value()) << array_form.error().message();
    EXPECT_EQ(array_form->calendar->mark, "TSE");
    EXPECT_FALSE(array_form->calendar->c15.has_value());

    const auto full = IncomingMessage::parse(notice(
        "CAL.NGCCALND",
        R"({"domn":1,"sbdm":0,"lino":0,"mark":"TSE","sess":1,"c15":{"tmno":1,"stts":2,"sust":3,)"
        R"("next":"n","prev":"p","start":"0900","finish":"1330"}})"));
    ASSERT_TRUE(full.has_value());
    ASSERT_TRUE(full->calendar->c15.has_value());
    EXPECT_EQ(full->calendar->c15->finish, "1330");
}

TEST(IncomingMessage, FailsOnTextsItCannotClassify) {
    // Each text must fail. The cases include an empty input, a missing or partial body and bytes
    // between header and body. Others are a header value of the wrong kind, a subject without a
    // dot, a bad `_oxtp` and incomplete calendar records.
    const std::string cases[] = {
        "",
        "   ",
        R"({"_requestID":"12","Z":0,"_code":0})",  // no body
        R"({"_requestID":"12","Z":0,"_code":0}{)",
        R"({"_requestID":"12","Z":0,"_code":0}x{})",
        R"({"_requestID":"12","Z":"0","_code":0}{})",  // Z as text fits no form
        R"({"_c":5,"_t":"a.b","U":"u"}{})",
        R"("header"{})",
        R"(null{})",
        R"(["3","u",0]{})",
        notice("XBFTXORD", R"({"_oxtp":0})"),  // no dot in the subject
        notice("p.XBFTXORD", R"({})"),
        notice("p.XBFTXORD", R"({"_oxtp":"0"})"),
        notice("p.XBFTXORD", R"({"_oxtp":10.0})"),
        notice("p.XBFTXORD", R"({"_oxtp":9223372036854775808})"),
        notice("p.XBFTXORD", R"([0])"),
        notice("p.NGCCALND", R"({"domn":1,"sbdm":0,"lino":0,"sess":1})"),  // no mark
        notice("p.NGCCALND", R"({"domn":1,"sbdm":0,"lino":0,"mark":"m","sess":1,"c15":{"tmno":1}})"),
    };
    for (const auto& text : cases) {
        EXPECT_FALSE(IncomingMessage::parse(text).has_value()) << text;
    }
}

TEST(IncomingMessage, HeaderFormsAreTriedInOrder) {
    // Parses the header alone and calls read_headers directly, bypassing the plain scanner.
    const auto read = [](std::string_view text) { return read_headers(*json::Document::parse(std::string(text))); };
    // A header that fits both the reply and the notice shape is read as a ResponseHeader.
    auto reply = read(R"({"_requestID":"1","Z":0,"_code":0,"_c":"c","_t":"t","U":"u"})");
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(std::holds_alternative<ResponseHeader>(*reply));

    // Without _requestID, the same members read as a NotifyHeader inside PushHeaders.
    auto push = read(R"({"_c":"c","_t":"t","U":"u","Z":0,"_code":0,"_time":"x"})");
    ASSERT_TRUE(push.has_value());
    ASSERT_TRUE(std::holds_alternative<PushHeaders>(*push));
    EXPECT_TRUE(std::holds_alternative<NotifyHeader>(std::get<PushHeaders>(*push)));

    // A seven-item array header with the id second reads as a reply, a form the plain scanner
    // never accepts.
    auto array_reply = read(R"([null,"9",0,0,null,null,null])");
    ASSERT_TRUE(array_reply.has_value());
    ASSERT_TRUE(std::holds_alternative<ResponseHeader>(*array_reply));
    EXPECT_EQ(std::get<ResponseHeader>(*array_reply).request_id, "9");
}

TEST(IncomingMessage, APlainReplyHeaderIsReadWhereItLies) {
    struct Case {
        std::string_view header;
        std::optional<std::string_view> id;  // none: read in full instead
    };
    // Rows with an id must pass the scanner. Rows with none each break one rule, such as a missing
    // member, an escape, non-ASCII text, -0, 0.0, 1e2, 01, a 19-digit number, a trailing comma or
    // no closing brace.
    const Case cases[] = {
        {R"({"Z":0,"_code":0,"_mesg":"","_oprn":"GetXBFTXOrd","_requestID":"12","_time":"09:00:01.123"})", "12"},
        {R"({"_requestID":"4294967295","Z":-1,"_code":999999999999999999,"_mesg":null})", "4294967295"},
        {" \t\r\n{ \"_requestID\" : \"\" , \"Z\" :0 ,\"_code\":\n-7 } ", ""},
        {R"({"_requestID":"1","Z":0})", std::nullopt},                         // no _code
        {R"({"_requestID":1,"Z":0,"_code":0})", std::nullopt},                 // id not text
        {R"({"_requestID":"1","Z":0,"_code":0,"value":1})", std::nullopt},     // another member
        {R"({"_requestID":"1","Z":0,"_code":0,"Z":1})", std::nullopt},         // a member twice
        {R"({"_requestID":"\u0031","Z":0,"_code":0})", std::nullopt},          // an escape
        {R"({"_requestID":"1","Z":0,"_code":0,"_mesg":"委託"})", std::nullopt},  // non-ASCII
        {R"({"_requestID":"1","Z":-0,"_code":0})", std::nullopt},
        {R"({"_requestID":"1","Z":0.0,"_code":0})", std::nullopt},
        {R"({"_requestID":"1","Z":1e2,"_code":0})", std::nullopt},
        {R"({"_requestID":"1","Z":01,"_code":0})", std::nullopt},
        {R"({"_requestID":"1","Z":1234567890123456789,"_code":0})", std::nullopt},
        {R"({"_requestID":"1","Z":0,"_code":0,"_time":nul})", std::nullopt},
        {R"({"_requestID":"1","Z":0,"_code":0,})", std::nullopt},
        {R"({"_requestID":"1","Z":0,"_code":0)", std::nullopt},
        {R"([null,"9",0,0,null,null,null])", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& [header, id] : cases) {
        const auto plain = read_plain_reply_header(header);
        ASSERT_EQ(plain.has_value(), id.has_value()) << header;
        if (!plain) continue;
        EXPECT_EQ(plain->request_id, *id) << header;
        // The scanner's end must equal the prefix length json::parse_prefix reports. So in the
        // third row neither counts the space after '}'.
        EXPECT_EQ(plain->end, json::parse_prefix(header)->second) << header;
        // The same header is then sent through parse with a body appended, and both must report
        // the same id.
        const auto message = IncomingMessage::parse(std::string(header) + R"({"a":1})");
        ASSERT_TRUE(message.has_value()) << header;
        EXPECT_EQ(message->kind, Kind::Response);
        EXPECT_EQ(message->request_id, *id);
        EXPECT_EQ(message->body, json::Value({{"a", 1}}));
    }
}

TEST(IncomingMessage, TheRequestIdOfAnUnreadableTextIsFoundWhereItCanBe) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> id;
    };
    // The search stops at the first '}', so an id in the body or in an array header is never
    // found. A header cut off before its brace still yields a bare number. Only complete strings
    // and unsigned whole numbers count.
    const std::vector<Case> cases = {
        {R"({"Z":0,"_code":0,"_requestID":"12"}{"a":NaN})", "12"},
        {R"( { "Z":0 , "_requestID" : "7" })", "7"},
        {R"({"Z":0,"_code":0,"_requestID":"12"}{"TAStatus":{"co)", "12"},
        {R"({"Z":0,"_requestID":31}{})", "31"},
        {R"({"Z":0,"_requestID":31)", "31"},  // cut off inside the header
        {R"({"Z":0,"_requestID":"3)", std::nullopt},
        {R"({"Z":0,"_requestID":3.5}{})", std::nullopt},
        {R"({"Z":0,"_requestID":-3}{})", std::nullopt},
        {R"({"Z":0,"_requestID":null}{})", std::nullopt},
        {R"({"Z":0}{"_requestID":"9"})", std::nullopt},  // in the body: not the header's
        {R"(["_requestID","9"])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(find_request_id(c.text), c.id);
    }
}

}  // namespace
}  // namespace sdk_core::tavik::types
