/*
 * Checks the string class one family of operations at a time: building, comparing, formatting,
 * cutting, editing, tokenizing, raw buffer access and loading from a string table. Text is held as
 * UTF-8 bytes, so UTF-16 input is converted on the way in. The substring and edit tests also pass
 * positions and counts outside the string, which are clamped to it instead of failing.
 */
#include "win32/CString.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

namespace {

TEST(CString, ConstructsFromNarrowWideAndStd)
{
    EXPECT_EQ(CString("abc"), "abc");
    EXPECT_EQ(CString(std::string("x y")), "x y");
    // The expected literal is split before the "e" because a hex escape would otherwise take that
    // letter as another digit.
    EXPECT_EQ(CString(u"Gr\u00fc\u00dfe"), "Gr\xc3\xbc\xc3\x9f" "e");
    EXPECT_EQ(CString(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(CString('-', 3), "---");
    EXPECT_EQ(CString("abcdef", 3), "abc");
    // This character needs two UTF-16 units, so the round trip shows that the pair is converted as
    // one character.
    EXPECT_EQ(CString(u"\U0001F600").ToUtf16(), std::u16string(u"\U0001F600"));
}

TEST(CString, LengthAccessAndConversion)
{
    CString s("hello");
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_FALSE(s.IsEmpty());
    EXPECT_EQ(s.GetAt(1), 'e');
    EXPECT_EQ(s[size_t{4}], 'o');
    s.SetAt(0, 'j');
    EXPECT_STREQ(static_cast<const char*>(s), "jello");
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CString, ConcatenatesAndCompares)
{
    CString a("ab");
    a += "cd";
    a += 'e';
    a += CString("f");
    EXPECT_EQ(a, "abcdef");
    EXPECT_EQ("x" + a + "y", "xabcdefy");
    EXPECT_TRUE(CString("a") < CString("b"));
    EXPECT_EQ(CString("abc").Compare("abd"), -1);
    EXPECT_EQ(CString("abc").Compare("abc"), 0);
    EXPECT_EQ(CString("Hello").CompareNoCase("hELLO"), 0);
    EXPECT_EQ(CString("\xc3\x84pfel").CompareNoCase("\xc3\xa4PFEL"), 0); // Äpfel / äPFEL
    EXPECT_GT(CString("b").CompareNoCase("A"), 0);
}

TEST(CString, FormatsWithThePlatformConversions)
{
    CString s;
    s.Format("task %I64d", static_cast<long long>(-5));
    EXPECT_EQ(s, "task -5");
    s.Format("%s=%d (0x%08x)", "code", 7, 0x80004005u);
    EXPECT_EQ(s, "code=7 (0x80004005)");
    // %S and %ls both take UTF-16 text here, while plain %s takes narrow text.
    s.Format("%S|%ls|%-4s|%3s", u"wide", u"w2", "ab", "x");
    EXPECT_EQ(s, "wide|w2|ab  |  x");
    // 1.005 is stored slightly below its decimal value and prints as 1.00; 2.25 is an exact tie
    // and goes to the even digit, 2.2.
    s.Format("%.2f %5.1f %u %Iu", 1.005, 2.25, 4000000000u, size_t{9});
    EXPECT_EQ(s, "1.00   2.2 4000000000 9");
    s.AppendFormat(" %c%%", 'z');
    EXPECT_EQ(s, "1.00   2.2 4000000000 9 z%");
    s.Format("%*d|%-*d|%.3s", 4, 1, 3, 2, "abcdef");
    EXPECT_EQ(s, "   1|2  |abc");
    s.Format("%s", static_cast<const char*>(nullptr));
    EXPECT_EQ(s, "(null)");
}

TEST(CString, Substrings)
{
    const CString s("C:/video/clip.avi");
    EXPECT_EQ(s.Left(2), "C:");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Left(100), s);
    EXPECT_EQ(s.Mid(3, 5), "video");
    EXPECT_EQ(s.Mid(14), "avi");
    EXPECT_EQ(s.Mid(100), "");
    EXPECT_EQ(s.Right(3), "avi");
    EXPECT_EQ(s.Right(100), s);
    EXPECT_EQ(s.Find('/'), 2);
    // A search from 3 passes over the slash at 2, and the result still counts from the start of
    // the string.
    EXPECT_EQ(s.Find('/', 3), 8);
    EXPECT_EQ(s.Find("clip"), 9);
    EXPECT_EQ(s.Find("none"), -1);
    EXPECT_EQ(s.ReverseFind('/'), 8);
    EXPECT_EQ(s.ReverseFind('#'), -1);
    EXPECT_EQ(s.FindOneOf(".:"), 1);
    EXPECT_EQ(s.SpanIncluding("C:/"), "C:/");
    EXPECT_EQ(s.SpanExcluding("."), "C:/video/clip");
}

TEST(CString, Edits)
{
    CString s("a-b-c");
    EXPECT_EQ(s.Replace('-', '+'), 2);
    EXPECT_EQ(s, "a+b+c");
    EXPECT_EQ(s.Replace("+", "--"), 2);
    EXPECT_EQ(s, "a--b--c");
    // An empty search text matches nothing, so the string stays as it is.
    EXPECT_EQ(s.Replace("", "x"), 0);
    EXPECT_EQ(s.Remove('-'), 4);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(s.Insert(1, "XY"), 5);
    // Insert returns the new length, and an index past the end appends.
    EXPECT_EQ(s.Insert(99, '!'), 6);
    EXPECT_EQ(s, "aXYbc!");
    EXPECT_EQ(s.Delete(1, 2), 4);
    EXPECT_EQ(s, "abc!");
    EXPECT_EQ(s.Delete(10, 2), 4);

    CString t("  \tpadded \r\n");
    t.Trim();
    EXPECT_EQ(t, "padded");
    CString u("xxmidxx");
    u.TrimLeft('x');
    EXPECT_EQ(u, "midxx");
    u.TrimRight("x");
    EXPECT_EQ(u, "mid");
    CString v("MiXeD \xc3\xa9");
    v.MakeUpper();
    EXPECT_EQ(v, "MIXED \xc3\x89");
    v.MakeLower();
    EXPECT_EQ(v, "mixed \xc3\xa9");
    // Reversal works on whole characters: the two bytes of the accented letter keep their order.
    v.MakeReverse();
    EXPECT_EQ(v, "\xc3\xa9 dexim");
}

TEST(CString, Tokenizes)
{
    const CString s(";a;;bc;d;");
    int pos = 0;
    std::vector<std::string> tokens;
    // pos turns -1 only on the call that finds no further token, so it is tested after each call
    // and "d" is still collected. Empty stretches between separators give no token.
    for (CString t = s.Tokenize(";", pos); pos != -1; t = s.Tokenize(";", pos))
        tokens.push_back(t.GetString());
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "bc", "d"}));
}

TEST(CString, BufferAccess)
{
    CString s("abc");
    char* p = s.GetBuffer(20);
    std::strcpy(p, "longer text");
    // Without an argument the length is taken from the terminator that strcpy wrote.
    s.ReleaseBuffer();
    EXPECT_EQ(s, "longer text");
    p = s.GetBufferSetLength(3);
    p[0] = 'L';
    s.ReleaseBuffer();
    EXPECT_EQ(s, "Lon");
    p = s.GetBuffer(0);
    s.ReleaseBuffer(1);
    EXPECT_EQ(s, "L");
}

TEST(CString, LoadsFromTheStringTable)
{
    const KobuStringEntry table[] = {{61001, "First"}, {61002, "Second \xe2\x82\xac"}};
    KobuRegisterStringTable(table, 2);
    CString s("keep");
    EXPECT_FALSE(s.LoadString(61999));
    EXPECT_EQ(s, "keep");
    EXPECT_TRUE(s.LoadString(61002));
    EXPECT_EQ(s, "Second \xe2\x82\xac");
    char buf[4];
    // Four bytes hold three characters and the terminator; the count leaves the terminator out.
    EXPECT_EQ(LoadString(nullptr, 61001, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "Fir");
    const char* direct = nullptr;
    // With a buffer size of 0 nothing is copied: the buffer argument is taken as the address of a
    // pointer, which is set to the stored text.
    EXPECT_EQ(LoadString(nullptr, 61001, reinterpret_cast<LPTSTR>(&direct), 0), 5);
    EXPECT_STREQ(direct, "First");
}

} // namespace
