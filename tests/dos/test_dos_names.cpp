// The DOS name rules on their own: which host names pass as 8.3, what an
// alias is built from, and how search patterns match.
#include <gtest/gtest.h>

#include "platform/dos/names.h"

namespace names = platform::dos::names;

namespace {

TEST(DosNames, ShortNamesInEitherCaseAreEightThree) {
    struct Case {
        const char* name;
        bool short_name;
    };
    const Case cases[] = {
        {"PIC.ANS", true},
        {"pic.ans", true},
        {"Readme", true},
        {"A", true},
        {"ABCDEFGH.ABC", true},
        {"LONGNA~1.ANS", true},
        {"!#$%&'().-@^", true},
        {"{A}_`~.-@^", true},
        {"ABCDEFGHI", false},
        {"ABC.ABCD", false},
        {"My Picture.ans", false},
        {"a.b.c", false},
        {".profile", false},
        {"PIC.", false},
        {"", false},
        {".", false},
        {"..", false},
        {"A+B.ANS", false},
        {"A,B", false},
        {"A[1]", false},
        {"caf\xC3\xA9.ans", false},
        {"\x80.ANS", false},
    };
    for (const auto& c : cases) EXPECT_EQ(names::is_short_name(c.name), c.short_name) << c.name;
}

TEST(DosNames, AliasesKeepWhatDosAllowsAndCutTheRest) {
    struct Case {
        const char* host;
        std::uint32_t n;
        const char* alias;
    };
    const Case cases[] = {
        {"longname.ans", 1, "LONGNA~1.ANS"},
        {"My Picture.ans", 1, "MYPICT~1.ANS"},
        {"My Picture.ans", 12, "MYPIC~12.ANS"},
        {"My Picture.ans", 999999, "M~999999.ANS"},
        {"a.b.c.ans", 1, "ABC~1.ANS"},  // every dot but the last dropped
        {".profile", 1, "PROFIL~1"},    // leading dots dropped, no extension
        {".config.d", 2, "CONFIG~2.D"},
        {"pic.ANSI", 1, "PIC~1.ANS"},  // extension cut to three
        {"A+B=C.txt", 1, "A_B_C~1.TXT"},
        {"caf\xC3\xA9 au lait.ans", 1, "CAF_AU~1.ANS"},  // one '_' per UTF-8 character
        {"\xE6\x97\xA5\xE6\x9C\xAC.ans", 1, "__~1.ANS"},
        {"...", 1, "_~1"},  // nothing left: "_"
        {"   .ans", 3, "_~3.ANS"},
        {"name.", 1, "NAME~1"},
        {"pic.ans", 1, "PIC~1.ANS"},  // an 8.3 name in a case clash
    };
    for (const auto& c : cases) EXPECT_EQ(names::alias_text(names::alias_basis(c.host), c.n), c.alias) << c.host;
    EXPECT_EQ(names::alias_text(names::alias_basis("longname"), 0), "");
    EXPECT_EQ(names::alias_text(names::alias_basis("longname"), names::ALIAS_NUMBER_MAX + 1), "");
}

TEST(DosNames, PatternsMatchNameAndExtensionApart) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "PIC.ANS", true},
        {"*.*", "README", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*.ANS", "PIC.ANS", true},
        {"*.ans", "PIC.ANS", true},
        {"*.ANS", "PIC.ASC", false},
        {"*.ANS", "README", false},
        {"*.ANS", "..", false},
        {"*", "README", true},
        {"*", "PIC.ANS", false},
        {"P*.A*", "PIC.ANS", true},
        {"P*X.ANS", "PIC.ANS", true},  // the star fills its part; what follows is ignored
        {"?IC.ANS", "PIC.ANS", true},
        {"??.ANS", "P.ANS", true},
        {"??.ANS", "PIC.ANS", false},
        {"A?.ANS", "A.ANS", true},
        {"PIC.A?", "PIC.A", true},
        {"PIC.?", "PIC", true},
        {"PIC.ANS", "PIC.ANS", true},
        {"pic.ans", "PIC.ANS", true},
        {"PIC", "PIC.ANS", false},
        {"PIC.*", "PIC", true},
        {"PIC.*", "PICS.ANS", false},
        {".", ".", true},
        {".", "..", false},
        {"..", "..", true},
        {"", "PIC", false},
        {"LONGNAME1.ANS", "LONGNAME.ANS", true},  // parts longer than 8.3 are cut
        {"LONGNA~1.*", "LONGNA~1.ANS", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names::matches(names::make_pattern(c.pattern), c.name), c.match) << c.pattern << " / " << c.name;
}

}  // namespace
