// The login form and the fixed-offset login reply.
#include <gtest/gtest.h>

#include "net/MemberLogin.h"
#include "platform/CodePage.h"

namespace parlo {
namespace {

std::string Reply(const std::string& status, const std::string& text) {
    // 67 bytes, the status, 18 bytes, the text, 18 bytes.
    std::string head(67, 'h');
    return head + status + std::string(18, 'g') + text + std::string(18, 't');
}

TEST(LoginForm, PlainIdLooksTheSameAndFormSyntaxIsEscaped) {
    const std::string code(48, 'a');
    EXPECT_EQ(BuildLoginForm(code, "hong123", "pass.word_1"), "code=" + code + "&id=hong123&pw=pass.word_1");
    EXPECT_EQ(BuildLoginForm(code, "a&id=b", "p=1+2%"), "code=" + code + "&id=a%26id%3Db&pw=p%3D1%2B2%25");
}

TEST(LoginReply, FixedOffsets) {
    SetSystemCodePage("UTF-8");
    struct Case {
        std::string reply;
        LoginCode code;
        std::string text;
    };
    const std::string longName(201, 'n');
    const Case cases[] = {
        {Reply("OK", "홍길동"), LoginCode::Success, "홍길동"},
        {Reply("OK", ""), LoginCode::Success, ""},  // exactly 105 bytes
        {Reply("ERR", "비밀번호가 틀립니다."), LoginCode::Refused, "비밀번호가 틀립니다."},
        {Reply("OK", std::string(200, 'n')), LoginCode::Success, std::string(200, 'n')},
        {Reply("OK", longName), LoginCode::Unreadable, ""},
        {Reply("OK", "").substr(0, 104), LoginCode::Unreadable, ""},
        {std::string(67, 'h') + "ERR" + std::string(35, 'x'), LoginCode::Unreadable, ""},  // 105 < 106
        {std::string(67, 'h'), LoginCode::Unreadable, ""},
        {std::string(68, 'h'), LoginCode::Unreadable, ""},
        {std::string(67, 'h') + "O", LoginCode::Unreadable, ""},
        {std::string(200, 'h'), LoginCode::Unreadable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.size());
        LoginAnswer r = ReadLoginReply(c.reply);
        EXPECT_EQ(r.result.code, c.code);
        EXPECT_EQ(r.text, c.text);
    }
}

// The front ends convert to the locale's code set where they show a text; inside, the name stays
// UTF-8 whatever the locale, as Parlo's own texts are.
TEST(LoginReply, KoreanTextStaysUtf8WhateverTheLocale) {
    SetSystemCodePage("CP949");
    LoginAnswer r = ReadLoginReply(Reply("ERR", "\xEC\x95\x84\xEC\x9D\xB4\xEB\x94\x94"));  // "아이디" in UTF-8
    EXPECT_EQ(r.result.code, LoginCode::Refused);
    EXPECT_EQ(r.text, "\xEC\x95\x84\xEC\x9D\xB4\xEB\x94\x94");
    SetSystemCodePage("");
}

}  // namespace
}  // namespace parlo
