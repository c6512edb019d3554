/*
 * Checks how one text value is looked up by key and value name in the registry file Wine writes.
 * One constant holds the registry text for the escapes, value types and key names, and is also
 * written to disk for the function that takes a path. Both functions return a code and fill an out
 * parameter. That text comes in the system code page, which the last test switches, so the guard
 * there has to undo the switch before other tests run.
 */
#include "gamefolder/WineRegistry.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "support/TempDir.h"

namespace parlo {
namespace {

using Code = WineRegistryCode;

// Excerpts of a system.reg written by Wine 8 after `wine reg add` of these values; the Ctl, Lone,
// Str and MultiFirst lines follow the same writer's rules for values `reg` cannot make.
constexpr const char* kSystemReg = R"reg(WINE REGISTRY Version 2
;; All keys relative to REGISTRY\\Machine

#arch=win64

[Software\\Blizzard Entertainment\\World of Warcraft] 1797917185
#time=1dd91d4fd0835fc
"InstallPath"="C:\\\xac8c\xc784\\\xc6d4\xb4dc \xc624\xbe0c \xc6cc\xd06c\xb798\xd504\xd2b8\\_classic_\\"

[Software\\Classes\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance] 1797917169
#time=1dd91d4f3801284
"FilterData"=hex:02,00,00,00,00,00,60,00,02,00,00,00,00,00,00,00,30,70,69,33,\
  00,00,00,00,00,00,00,00,01,00,00,00,00,00,00,00,00,00,00,00,30,74,79,33,00,\
  00,83,eb,36,e4,4f,52,ce,11,9f,53,00,20,af,0b,a7,70,88,eb,36,e4,4f,52,ce,11
"FriendlyName"="AVI Splitter"

[Software\\Parlo Test] 1797917228
#time=1dd91d516813aa6
@="default"
"Accent"="D:\\Jeux\\\x00c9clair caf\xe9\\na\xefve \"q\" \\back\\"
"Ctl"="\0015\1x\tb\n\r\e"
"Emoji"="a\xd83d\xde00b"
"Hexf"="\x00e9f"
"Lone"="\xd83dz"
"Multi"=str(2):"%ProgramFiles%\\W\xf6rld"
"MultiFirst"=str(7):"cryptnet.dll\0second\0"
"Num"=dword:00000007
"Str"=str:"plain"

[Software\\Parlo Test\\Sub\[Key\]] 1797917186
#time=1dd91d4fd7ae5c0
"na=me\"x"="tab\there"

[Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft] 1797917185
#time=1dd91d4fcf375d6
"InstallPath"="C:\\Program Files (x86)\\World of Warcraft\\_retail_\\"
)reg";

// A \x escape takes up to four hex digits, so its length depends on what follows: "\x00e9f" is é
// and then f, padded because f is itself a hex digit, while "\xefv" ends by itself at the v. Octal
// works alike: "\0015" is byte 1 and then the digit 5. Of a multi-string only the part before the
// first null is returned. InstallPath stands under two keys, which tells a full key match from a
// partial one, and "Software\\Blizzard Entertainment" is missing because only a deeper key has a
// header.
TEST(WineRegistry, ReadsValuesAsWineWritesThem) {
    struct Case {
        const char* key;
        const char* value;
        Code code;
        const char* text;
    } cases[] = {
        {"Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft", "InstallPath", Code::kOk,
         "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\"},
        // Names in any case; Korean written as \x escapes.
        {"SOFTWARE\\blizzard entertainment\\World Of Warcraft", "installpath", Code::kOk,
         "C:\\게임\\월드 오브 워크래프트\\_classic_\\"},
        // Four hex digits where a hex digit follows, fewer where none does; \" and \\.
        {"Software\\Parlo Test", "Accent", Code::kOk, "D:\\Jeux\\Éclair café\\naïve \"q\" \\back\\"},
        {"Software\\Parlo Test", "Hexf", Code::kOk, "éf"},
        // Octal of three digits where a digit follows, C escapes, ESC as \e.
        {"Software\\Parlo Test", "Ctl", Code::kOk,
         "\x01"
         "5\x01x\tb\n\r\x1b"},
        {"Software\\Parlo Test", "Emoji", Code::kOk, "a😀b"},           // a surrogate pair
        {"Software\\Parlo Test", "Lone", Code::kOk, "\xEF\xBF\xBDz"},  // a lone surrogate
        {"Software\\Parlo Test", "Multi", Code::kOk, "%ProgramFiles%\\Wörld"},
        {"Software\\Parlo Test", "MultiFirst", Code::kOk, "cryptnet.dll"},
        {"Software\\Parlo Test", "Str", Code::kOk, "plain"},
        {"Software\\Parlo Test", "", Code::kOk, "default"},
        {"Software\\Parlo Test\\Sub[Key]", "na=me\"x", Code::kOk, "tab\there"},
        {"Software\\Classes\\CLSID\\{083863f1-70de-11d0-bd40-00a0c911ce86}\\Instance", "FriendlyName", Code::kOk,
         "AVI Splitter"},  // after hex data continued over several lines
        {"Software\\Parlo Test", "Num", Code::kNotText, ""},
        {"Software\\Parlo Test", "FilterData", Code::kValueMissing, ""},  // in another key
        {"Software\\Parlo Test", "InstallPath", Code::kValueMissing, ""},
        {"Software\\Parlo", "Accent", Code::kKeyMissing, ""},  // a key's beginning is not the key
        {"Software\\Blizzard Entertainment", "InstallPath", Code::kKeyMissing, ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so the cases that expect a failure also show that the lookup empties
        // it.
        std::string out = "stale";
        auto r = FindWineRegistryString(kSystemReg, c.key, c.value, out);
        EXPECT_EQ(r.code, c.code) << c.key << " " << c.value << ": " << r.cause;
        EXPECT_EQ(out, c.text) << c.key << " " << c.value;
    }
}

TEST(WineRegistry, RefusesOtherFilesAndConvertsToTheSystemCodePage) {
    std::string out;
    // The key and the value are both there; the first line alone makes this a refusal.
    EXPECT_EQ(FindWineRegistryString("REGEDIT4\n\n[Software\\Parlo Test]\n\"Str\"=\"plain\"\n", "Software\\Parlo Test",
                                     "Str", out)
                  .code,
              Code::kNotWineRegistry);
    EXPECT_EQ(FindWineRegistryString("", "Software", "x", out).code, Code::kNotWineRegistry);

    test::TempDir dir;
    // A file that cannot be opened has its own code, apart from one that opens but is not a Wine
    // registry.
    EXPECT_EQ(ReadWineRegistryString((dir.path() / "missing.reg").string(), "Software", "x", out).code,
              Code::kUnreadable);
    test::WriteFile(dir.path() / "system.reg", kSystemReg);
    auto r = ReadWineRegistryString((dir.path() / "system.reg").string(), "Software\\Parlo Test", "Accent", out);
    EXPECT_EQ(r.code, Code::kOk) << r.cause;

    // The destructor runs however the scope is left, so CP949 does not stay set for later tests in
    // the same process.
    struct CodePageGuard {
        CodePageGuard() { SetSystemCodePage("CP949"); }
        ~CodePageGuard() { SetSystemCodePage(""); }
    } cp949;
    EXPECT_EQ(
        FindWineRegistryString(kSystemReg, "Software\\Blizzard Entertainment\\World of Warcraft", "InstallPath", out)
            .code,
        Code::kOk);
    // The expected bytes are converted separately from UTF-8, since out now holds CP949 and no
    // longer matches the literal.
    EXPECT_EQ(out, *ConvertCodePage("C:\\게임\\월드 오브 워크래프트\\_classic_\\", "UTF-8", "CP949"));
    // CP949 has no emoji. The value is found but cannot be converted, and the Korean path left in
    // out by the call before must be gone.
    EXPECT_EQ(FindWineRegistryString(kSystemReg, "Software\\Parlo Test", "Emoji", out).code, Code::kNotConvertible);
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace parlo
