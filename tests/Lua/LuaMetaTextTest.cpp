// Splitting a text into plain pieces and Lua blocks, and joining the pieces
// with what the blocks print.

#include "LuaTestHelpers.h"
#include "TestFiles.h"

#include <lua.hpp>

namespace
{
// Takes CLuaMetaText through its stages: SetText keeps the source, Parse splits it into pieces,
// blocks and an order list, and Update runs the blocks on the Lua state and joins their output
// with the pieces in that order. Table-driven cases go through the fixture's Run, which does these
// steps on a new object. Other tests call the steps themselves to show what a result depends on,
// such as Parse before Update. FindTextBlock, the scan for one delimited block, is tested without
// a Lua state.
struct GenerateCase
{
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits or underscores.
    const char* szName;
    std::string strText;
    std::string strExpected;
};

class Generate : public LuaTemplate, public ::testing::WithParamInterface<GenerateCase>
{
};

TEST_P(Generate, JoinsPiecesAndOutput)
{
    LuaMetaUpdate update = Run(GetParam().strText);
    EXPECT_EQ(GetParam().strExpected, update.GeneratedText);
    EXPECT_EQ(GetParam().strExpected, m_Text.GetGeneratedText());
    EXPECT_TRUE(m_Text.IsUpdated());
    EXPECT_TRUE(update.NewVariables.empty());
}

// Only printed text gets its line ends changed: a bare \n becomes CR LF, while one after \r stays.
// An opening delimiter without a closing one is plain text, but a second opening one inside a
// block is code, so NestedOpenIsCode fails to compile and gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, Generate,
    ::testing::Values(
        GenerateCase{"PieceBlockPiece", "a<lua>print('b')</lua>c", "abc"},
        GenerateCase{"LineFeedBecomesCrLf", "<lua>print('x\\n')</lua>", "x\r\n"},
        GenerateCase{"CrLfStaysAsItIs", "<lua>print('x\\r\\ny\\n\\n')</lua>", "x\r\ny\r\n\r\n"},
        GenerateCase{"PlainLineFeedsStay", "a\nb<lua>print('c')</lua>\n", "a\nbc\n"},
        GenerateCase{"NumbersWithoutSeparator", "<lua>print(1, 2)</lua>", "12"},
        GenerateCase{"MixedArguments", "<lua>print('v', 3, '.', 0.5)</lua>", "v3.0.5"},
        GenerateCase{"AdjacentBlocks", "<lua>print('1')</lua><lua>print('2')</lua>", "12"},
        GenerateCase{"BlockAcrossLines", "<lua>\nlocal s = 'm'\nprint(s)\n</lua>", "m"},
        GenerateCase{"LaterBlocksSeeEarlierGlobals",
                     "<lua>function F(x) return x .. x end</lua>-<lua>print(F('ab'))</lua>", "-abab"},
        GenerateCase{"OpenWithoutClose", "a<lua>print('b')", "a<lua>print('b')"},
        GenerateCase{"CloseBeforeOpen", "</lua>x<lua>print('y')</lua>", "</lua>xy"},
        GenerateCase{"NestedOpenIsCode", "<lua><lua>print('z')</lua>", ""},
        GenerateCase{"NoBlock", "<Effect/>", "<Effect/>"},
        GenerateCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<GenerateCase>& info) { return std::string(info.param.szName); });

TEST_F(LuaTemplate, ParseRecordsPiecesBlocksAndOrder)
{
    std::string text = "head<lua>print(1)</lua>mid<lua>print(2)</lua><lua>print(3)</lua>tail";
    m_Text.SetText(text.data(), text.size());
    m_Text.Parse();
    ASSERT_EQ((std::vector<std::string>{"head", "mid", "tail"}), m_Text.GetPieces());
    ASSERT_EQ(3u, m_Text.GetBlocks().size());
    EXPECT_EQ("print(2)", m_Text.GetBlocks()[1].first);
    // The flag is true for a block and false for a piece; the number indexes the matching list.
    // {true, 1} is followed directly by {true, 2} because adjacent blocks leave no empty piece
    // between them.
    std::list<CLuaMetaText::OrderEntry> order{{false, 0}, {true, 0}, {false, 1}, {true, 1}, {true, 2}, {false, 2}};
    EXPECT_EQ(order, m_Text.GetOrder());
    EXPECT_TRUE(m_Text.HasLuaBlocks());
    EXPECT_FALSE(m_Text.IsUpdated());
}

TEST_F(LuaTemplate, WithoutParseNothingIsGenerated)
{
    std::string text = "a<lua>print('b')</lua>c";
    m_Text.SetLuaState(m_pLua);
    m_Text.SetText(text.data(), text.size());
    // Parse was left out, so Update has neither pieces nor blocks to join and gives an empty text,
    // not the source.
    LuaMetaUpdate update = m_Text.Update({});
    EXPECT_EQ("", update.GeneratedText);
    EXPECT_TRUE(m_Text.GetPieces().empty());
    EXPECT_EQ(text, m_Text.GetSourceText());
}

TEST_F(LuaTemplate, TextWithoutBlocksLeavesTheStateAlone)
{
    ASSERT_TRUE(m_pLua->RunChunk("kept = 7", 8, "set", nullptr));
    lua_State* before = m_pLua->GetState();
    Run("plain text");
    EXPECT_EQ(before, m_pLua->GetState());
    // A new state could land at the same address, so the global is read as well.
    lua_getglobal(m_pLua->GetState(), "kept");
    EXPECT_EQ(7, lua_tointeger(m_pLua->GetState(), -1));
    lua_pop(m_pLua->GetState(), 1);
}

TEST_F(LuaTemplate, EveryUpdateStartsAFreshState)
{
    std::string text = "<lua>counter = (counter or 0) + 1 print(counter)</lua>";
    m_Text.SetLuaState(m_pLua);
    m_Text.SetText(text.data(), text.size());
    m_Text.Parse();
    EXPECT_EQ("1", m_Text.Update({}).GeneratedText);
    EXPECT_EQ("1", m_Text.Update({}).GeneratedText);
    // The variable table and the functions are back after the reset.
    lua_State* L = m_pLua->GetState();
    // The pointer is fetched after the updates, as each of them replaced the state.
    lua_getglobal(L, "Variable");
    EXPECT_TRUE(lua_istable(L, -1));
    lua_getglobal(L, "PrintToLog");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_pop(L, 2);
}

TEST_F(LuaTemplate, SyntaxErrorIsLoggedAndLaterBlocksRun)
{
    LogWatch log;
    LuaMetaUpdate update = Run("a<lua>print('x' ..</lua>b<lua>print('c')</lua>");
    EXPECT_EQ("abc", update.GeneratedText);
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("Error CLuaMetaText::Update in block:\n"));
    EXPECT_NE(std::string::npos, text.find("print('x' ..\n"));
    EXPECT_NE(std::string::npos, text.find("Error message: "));
    EXPECT_EQ(1, log.Count("Error CLuaMetaText::Update"));
}

TEST_F(LuaTemplate, RuntimeErrorKeepsWhatWasPrinted)
{
    LogWatch log;
    LuaMetaUpdate update = Run("<lua>print('part') error('stop here') print('never')</lua>!");
    EXPECT_EQ("part!", update.GeneratedText);
    EXPECT_NE(std::string::npos, log.Text().find("stop here"));
}

TEST_F(LuaTemplate, WrongPrintArgumentFailsTheBlock)
{
    LogWatch log;
    // Arguments are written one by one: 'a' is already out when the table is refused, and 'b' is
    // not reached.
    LuaMetaUpdate update = Run("<lua>print('a', {}, 'b')</lua><lua>print('next')</lua>");
    EXPECT_EQ("anext", update.GeneratedText);
    EXPECT_NE(std::string::npos, log.Text().find("Error message: incorrect argument\n"));
}

TEST_F(LuaTemplate, PrintToLogNamesSourceAndBlock)
{
    LogWatch log;
    // A global that prefixes the PrintToLog lines; it is cleared at the end so that later tests
    // don't see it.
    g_LuaSourceName = "Materials\\Test.xml";
    Run("<lua></lua><lua>PrintToLog('first', 2)</lua>");
    // The 1 is the block's index from zero: the empty block counts as 0. Each argument gets a line
    // of its own.
    EXPECT_EQ(1, log.Count("Materials\\Test.xml(1) - first \n"));
    EXPECT_EQ(1, log.Count("Materials\\Test.xml(1) - 2 \n"));
    Run("<lua>PrintToLog(nil)</lua>");
    EXPECT_EQ(1, log.Count("Error message: incorrect argument\n"));
    g_LuaSourceName.clear();
}

TEST_F(LuaTemplate, CustomDelimitersAreLiteral)
{
    std::string text = "x{{print('(y)')}}z";
    m_Text.SetLuaState(m_pLua);
    m_Text.SetDelimiters("{{", "}}");
    m_Text.SetText(text.data(), text.size());
    m_Text.Parse();
    EXPECT_EQ("x(y)z", m_Text.Update({}).GeneratedText);
    // Characters special to regular expressions are plain text as delimiters.
    text = "a.*print('b').*c";
    // Delimiters and text are replaced on the same object, so Parse must run again before Update.
    m_Text.SetDelimiters(".*", ".*");
    m_Text.SetText(text.data(), text.size());
    m_Text.Parse();
    EXPECT_EQ("abc", m_Text.Update({}).GeneratedText);
}

TEST_F(LuaTemplate, InvalidateClearsTheGeneratedText)
{
    Run("<lua>print('g')</lua>");
    m_Text.Invalidate();
    EXPECT_FALSE(m_Text.IsUpdated());
    EXPECT_EQ("", m_Text.GetGeneratedText());
    std::string again = "other";
    m_Text.SetText(again.data(), again.size());
    EXPECT_EQ("other", m_Text.GetSourceText());
    m_Text.SetText(nullptr, 0);
    EXPECT_EQ("", m_Text.GetSourceText());
}

TEST_F(LuaTemplate, CopiesShareTheState)
{
    Run("<lua>print('s')</lua>");
    CLuaMetaText copy = m_Text;
    EXPECT_EQ(m_pLua.get(), copy.GetLuaState());
    EXPECT_EQ("s", copy.GetGeneratedText());
    EXPECT_EQ(m_Text.GetBlocks(), copy.GetBlocks());
}

TEST_F(LuaTemplate, WithoutAStateBlocksGiveNothing)
{
    LogWatch log;
    std::string text = "a<lua>print('b')</lua>c";
    CLuaMetaText alone;
    alone.SetText(text.data(), text.size());
    alone.Parse();
    // The pieces are still joined; the single block adds nothing but its error message.
    EXPECT_EQ("ac", alone.Update({}).GeneratedText);
    EXPECT_EQ(1, log.Count("Error message: no Lua state\n"));
}

// Long texts are scanned without recursion: megabytes of plain text and of
// code parse and run.
TEST_F(LuaTemplate, LongTextsAreScannedSafely)
{
    std::string plain(4 << 20, 'p');
    std::string code = "local n = 0\n";
    // Each line adds 10 characters, so about 105,000 additions run, far below the default limit of
    // 100,000,000 instructions.
    while (code.size() < (1 << 20))
        code += "n = n + 1\n";
    code += "print(n > 0 and 'done' or 'none')";
    std::string text = plain + "<lua>" + code + "</lua>" + plain + "<lua>";
    LuaMetaUpdate update = Run(text);
    // The last "<lua>" has no closing delimiter and stays in the second piece.
    ASSERT_EQ(2u, m_Text.GetPieces().size());
    EXPECT_EQ(1u, m_Text.GetBlocks().size());
    // Compared outside EXPECT_EQ so that a failure doesn't print megabytes of text.
    EXPECT_TRUE(update.GeneratedText == plain + "done" + plain + "<lua>");
}

TEST(FindTextBlock, ScansByHand)
{
    TextBlock block;
    std::string text = "<Name>A\nB</Name> <Name>C</Name>";
    ASSERT_TRUE(FindTextBlock(text, "<Name>", "</Name>", 0, false, &block));
    EXPECT_EQ(0u, block.uBegin);
    EXPECT_EQ("A\nB", text.substr(block.uContentBegin, block.uContentEnd - block.uContentBegin));
    // On one line only: the first block spans two lines and is passed over.
    ASSERT_TRUE(FindTextBlock(text, "<Name>", "</Name>", 0, true, &block));
    EXPECT_EQ("C", text.substr(block.uContentBegin, block.uContentEnd - block.uContentBegin));
    // uEnd lies just past the closing delimiter, so it serves as the start of the next search.
    EXPECT_EQ(text.size(), block.uEnd);
    EXPECT_FALSE(FindTextBlock(text, "<Name>", "</Name>", block.uEnd, true, &block));
    // A lone \r counts as a line end too.
    EXPECT_FALSE(FindTextBlock("a\r</x>", "a", "</x>", 0, true, &block));
    EXPECT_FALSE(FindTextBlock("abc", "", "c", 0, false, &block));
    // A start past the end of the three characters finds nothing.
    EXPECT_FALSE(FindTextBlock("abc", "a", "c", 10, false, &block));
}
}
