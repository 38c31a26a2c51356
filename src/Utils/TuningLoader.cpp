// The tuning-file parser. A small recursive-descent parser with the behaviour
// of a combinator grammar over a blank-skipping scanner: blanks are skipped
// before every token, optional and repeated parts go back to where they
// started when they fail, and every action runs the moment its piece matches,
// so a piece of a part that fails later has still left its mark on the
// pending state.

#include "Engine/Log.h"
#include "Engine/StartupOrder.h"
#include "Engine/TextTools.h"
#include "Engine/TuningControl.h"
#include "TuningNumeric.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

const std::string g_strTuningGrammarError TW_STARTUP(STARTUP_TUNING_GRAMMAR_ERROR)(
    "Error: Expected command or object tag");

namespace
{
// The name under which the grammar's position is reported.
const char* const kPositionName = "Get";

// Far deeper than any tuning path; a deeper one comes from a broken file and
// would only nest the tree until walking it overflows the stack.
const size_t kMaxPathNames = 100;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsIdentifierStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

std::string JoinPath(const std::vector<std::string>& names)
{
    std::string path;
    for (size_t i = 0; i < names.size(); ++i)
        path += (i ? "." : "") + names[i];
    return path;
}
}

// Gives the position just past the number that starts at pos, or npos when there is none; blanks
// are not skipped here. "5.", ".5" and "-3e2" are numbers, "." and "3e" are not. Without a value
// pointer only the extent is found.
size_t TuningText::ScanNumber(const std::string& text, size_t pos, double* value)
{
    const size_t n = text.size();
    size_t i = pos;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = i;
    while (i < n && IsDigit(text[i]))
        ++i;
    bool intDigits = i > digits;
    if (i < n && text[i] == '.')
    {
        size_t j = i + 1;
        while (j < n && IsDigit(text[j]))
            ++j;
        if (!intDigits && j == i + 1)
            return std::string::npos;
        i = j;
    }
    else if (!intDigits)
        return std::string::npos;

    bool negativeExponent = false;
    if (i < n && (text[i] == 'e' || text[i] == 'E'))
    {
        // An exponent mark must be followed by a whole number that fits an
        // int; otherwise there is no number here at all.
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            negativeExponent = text[j++] == '-';
        size_t exponentDigits = j;
        long long exponent = 0;
        while (j < n && IsDigit(text[j]))
        {
            exponent = exponent * 10 + (text[j++] - '0');
            // Checked after each digit, so the sum cannot overflow however long the exponent is.
            // 2147483648 itself passes here because it is allowed after a minus sign; the test
            // after the loop refuses it without one.
            if (exponent > 2147483648LL)
                return std::string::npos;
        }
        if (j == exponentDigits || (exponent == 2147483648LL && !negativeExponent))
            return std::string::npos;
        i = j;
    }

    if (value)
    {
        // from_chars takes a leading minus but not a plus, so "+2.5" is converted from the "2" on.
        size_t first = text[pos] == '+' ? pos + 1 : pos;
        double result = 0.0;
        std::from_chars_result r = std::from_chars(text.data() + first, text.data() + i, result);
        if (r.ec == std::errc::result_out_of_range)
            result = std::strtod(text.substr(pos, i - pos).c_str(), nullptr);  // an infinity or a zero
        *value = result;
    }
    return i;
}

// Line and column start at 1, and a position past the end counts as the end. A "\r\n" pair is one
// break, counted at its "\n"; a lone "\r" is a break too. Tabs go to the next stop of four: from
// column 1 or 3 the next column is 5.
void TuningText::GetLineColumn(const std::string& text, size_t pos, unsigned* line, unsigned* column)
{
    unsigned l = 1, c = 1;
    for (size_t i = 0; i < pos && i < text.size(); ++i)
    {
        char ch = text[i];
        if (ch == '\n' || (ch == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
        {
            ++l;
            c = 1;
        }
        else if (ch == '\t')
            c += 4 - (c - 1) % 4;
        else if (ch != '\r')
            ++c;
    }
    *line = l;
    *column = c;
}

// Parses one line and hands each matched piece to the loader. It keeps references to the loader
// and the line, so both must outlive it. The token methods such as Char, Word and Number leave the
// position unmoved when they fail; rules made of several tokens may fail part way and rely on
// Restoring to go back.
class TuningControl::CStructLoader::CGrammar
{
public:
    CGrammar(CStructLoader* loader, const std::string& line) : m_Loader(*loader), m_Line(line) {}

    bool ParseLine()
    {
        if (Restoring(&CGrammar::Parameter))
            return true;
        if (Restoring(&CGrammar::Declaration))
            return true;
        if (Restoring(&CGrammar::Cursor))
            return true;
        return Restoring(&CGrammar::Comment);
    }

private:
    typedef bool (CGrammar::*Rule)();

    // Runs a rule; when it fails the position goes back to where it started.
    bool Restoring(Rule rule)
    {
        size_t save = m_Pos;
        if ((this->*rule)())
            return true;
        m_Pos = save;
        return false;
    }

    void Skip()
    {
        while (m_Pos < m_Line.size() && TuningNumeric::IsBlank(m_Line[m_Pos]))
            ++m_Pos;
    }

    bool Char(char c)
    {
        size_t save = m_Pos;
        Skip();
        if (m_Pos < m_Line.size() && m_Line[m_Pos] == c)
        {
            ++m_Pos;
            return true;
        }
        m_Pos = save;
        return false;
    }

    bool Literal(const char* text)
    {
        size_t save = m_Pos;
        Skip();
        std::string literal(text);
        if (m_Line.compare(m_Pos, literal.size(), literal) == 0)
        {
            m_Pos += literal.size();
            return true;
        }
        m_Pos = save;
        return false;
    }

    bool Word(std::string* word)
    {
        size_t save = m_Pos;
        Skip();
        size_t start = m_Pos;
        while (m_Pos < m_Line.size() && IsWordChar(m_Line[m_Pos]))
            ++m_Pos;
        if (m_Pos == start)
        {
            m_Pos = save;
            return false;
        }
        *word = m_Line.substr(start, m_Pos - start);
        return true;
    }

    // Unlike Word, this needs a letter or an underscore first; Kind relies on it to tell a name
    // from a number such as "(-3)".
    bool Identifier(std::string* name)
    {
        size_t save = m_Pos;
        Skip();
        if (m_Pos >= m_Line.size() || !IsIdentifierStart(m_Line[m_Pos]))
        {
            m_Pos = save;
            return false;
        }
        size_t start = m_Pos++;
        while (m_Pos < m_Line.size() && IsWordChar(m_Line[m_Pos]))
            ++m_Pos;
        *name = m_Line.substr(start, m_Pos - start);
        return true;
    }

    bool Number(float* value)
    {
        size_t save = m_Pos;
        Skip();
        double number = 0.0;
        size_t end = TuningText::ScanNumber(m_Line, m_Pos, &number);
        if (end == std::string::npos)
        {
            m_Pos = save;
            return false;
        }
        m_Pos = end;
        *value = TuningNumeric::ToFloat(number);
        return true;
    }

    // Optional sign and digits; a number beyond the int range is no match.
    bool Integer(int* value)
    {
        size_t save = m_Pos;
        Skip();
        size_t i = m_Pos;
        bool negative = false;
        if (i < m_Line.size() && (m_Line[i] == '+' || m_Line[i] == '-'))
            negative = m_Line[i++] == '-';
        size_t digits = i;
        long long n = 0;
        while (i < m_Line.size() && IsDigit(m_Line[i]))
        {
            n = n * 10 + (m_Line[i++] - '0');
            // Tested after each digit, so n stays far from overflow. -2147483648 is accepted,
            // 2147483648 is not.
            if (n > 2147483648LL || (n == 2147483648LL && !negative))
            {
                m_Pos = save;
                return false;
            }
        }
        if (i == digits)
        {
            m_Pos = save;
            return false;
        }
        m_Pos = i;
        *value = static_cast<int>(negative ? -n : n);
        return true;
    }

    // parameter: ["#"] pathdecl values [number] [range] ["(" kind ")"] {label} end-check
    bool Parameter()
    {
        // For "#a.b[] 1; 2 10 <0, 5> (int) {Low = 1}" the loader is told in turn: disabled, names
        // a and b, vector, values 1 and 2, step 10, minimum 0, maximum 5, kind int, label Low with
        // 1, and at last the commit.
        if (Char('#'))
            m_Loader.OnDisabledMark();
        // Path and values are the only required pieces. Once they match, the line is parsed and
        // handed over for commit whatever follows: in "a 1 <0" the range fails at the missing
        // comma, but the minimum 0 it has already reported stays.
        if (!PathDecl() || !Values())
            return false;
        float step = 0.0f;
        // A number with no semicolon before it is the step, so in "a 1; 2 10" the 10 is not a
        // third value.
        if (Number(&step))
            m_Loader.OnStep(step);
        Restoring(&CGrammar::Range);
        Restoring(&CGrammar::Kind);
        while (Restoring(&CGrammar::Label))
        {
        }
        EndCheck();
        m_Loader.OnCommitEntry();
        return true;
    }

    // declaration: "%" pathdecl
    bool Declaration()
    {
        if (!Char('%'))
            return false;
        m_Loader.OnDeclarationStart();
        if (!PathDecl())
            return false;
        m_Loader.OnCommitDeclaration();
        return true;
    }

    // cursor: "(" path ")"
    bool Cursor()
    {
        if (!Char('(') || !Path() || !Char(')'))
            return false;
        m_Loader.OnKeepCursor();
        return true;
    }

    // comment: "\" or "/" or ";", then anything
    bool Comment()
    {
        return Char('\\') || Char('/') || Char(';');
    }

    bool PathDecl()
    {
        if (!Path())
            return false;
        // The brackets must touch each other, though blanks may stand before them. The mark has to
        // reach the loader ahead of the values, because OnValue uses it to decide whether a second
        // value is allowed.
        if (Literal("[]"))
            m_Loader.OnVectorMark();
        return true;
    }

    // path: word {"." word}
    bool Path()
    {
        std::string word;
        if (!Word(&word))
            return false;
        m_Loader.OnPathWord(word);
        while (Restoring(&CGrammar::DotWord))
        {
        }
        return true;
    }

    bool DotWord()
    {
        std::string word;
        if (!Char('.') || !Word(&word))
            return false;
        m_Loader.OnPathWord(word);
        return true;
    }

    // values: (number | "inf") {";" number}
    bool Values()
    {
        float value = 0.0f;
        // The word "inf" is taken only as the first value, and 0 is stored for it.
        if (Number(&value))
            m_Loader.OnValue(value);
        else if (Literal("inf"))
            m_Loader.OnValue(0.0f);
        else
            return false;
        while (Restoring(&CGrammar::MoreValue))
        {
        }
        return true;
    }

    // A semicolon with no number behind it is given back, so "a 1;" keeps its one value and
    // EndCheck reports the semicolon.
    bool MoreValue()
    {
        float value = 0.0f;
        if (!Char(';') || !Number(&value))
            return false;
        m_Loader.OnValue(value);
        return true;
    }

    // range: "<" [number] "," [number] ">"
    bool Range()
    {
        // Either bound may be left out, but the comma may not: "<, 5>" sets only a maximum.
        // CLeaf::WriteValues writes the same form.
        if (!Char('<'))
            return false;
        float value = 0.0f;
        if (Number(&value))
            m_Loader.OnMinimum(value);
        if (!Char(','))
            return false;
        if (Number(&value))
            m_Loader.OnMaximum(value);
        return Char('>');
    }

    // kind: "(" (identifier | integer) ")"
    bool Kind()
    {
        if (!Char('('))
            return false;
        std::string name;
        int precision = 0;
        if (Identifier(&name))
            m_Loader.OnKindName(name);
        else if (Integer(&precision))
            m_Loader.OnPrecision(precision);
        else
            return false;
        return Char(')');
    }

    // label: "{" identifier "=" number "}"
    bool Label()
    {
        std::string name;
        if (!Char('{') || !Identifier(&name))
            return false;
        m_Loader.OnLabelName(name);
        float value = 0.0f;
        if (!Char('=') || !Number(&value))
            return false;
        // The label joins the description as soon as its number is read, so it stays even when the
        // closing brace is missing.
        m_Loader.OnLabelValue(value);
        return Char('}');
    }

    // The line must end after the last piece; when it does not, the rest is
    // reported with the position right after that piece and ignored.
    void EndCheck()
    {
        // The report uses the position before the blanks, so "a 1 x" gives column 4. Only
        // parameter lines are checked this way; text after a declaration or a cursor is not looked
        // at.
        size_t end = m_Pos;
        Skip();
        if (m_Pos < m_Line.size())
        {
            unsigned line = 0, column = 0;
            TuningText::GetLineColumn(m_Line, end, &line, &column);
            LogPrintf("%s : %s [Line: %u; Column: %u]\n", kPositionName,
                      g_strTuningGrammarError.c_str(), line, column);
        }
        m_Pos = end;
    }

    CStructLoader& m_Loader;
    const std::string& m_Line;
    size_t m_Pos = 0;
};

TuningControl::CStructLoader::CStructLoader(CBranch* root) : m_pRoot(root)
{
}

// The mode decides what a leading "#" means: in mode 0 the entry is parsed but dropped, in mode 1
// the mark is ignored, and in other modes, such as the 2 used for the built-in resource, the entry
// is stored as disabled.
bool TuningControl::CStructLoader::ParseLine(const std::string& line, int mode)
{
    // Empty lines count as parsed. Only the first character is looked at, so a line of blanks goes
    // on to the grammar, where no rule matches it, and returns false.
    if (line.empty() || line[0] == '\n' || line[0] == '\r')
        return true;
    m_iMode = mode;
    // A line that failed or was dropped leaves its pieces pending, so they are cleared before the
    // next one.
    Reset();
    CGrammar grammar(this, line);
    return grammar.ParseLine();
}

void TuningControl::CStructLoader::Reset()
{
    m_Description.Reset();
    m_Values.clear();
    m_PathNames.clear();
    m_strLabelName.clear();
}

void TuningControl::CStructLoader::OnDisabledMark()
{
    if (m_iMode != 1)
        m_Description.m_bDisabled = true;
}

void TuningControl::CStructLoader::OnPathWord(const std::string& word)
{
    m_PathNames.push_back(word);
}

void TuningControl::CStructLoader::OnVectorMark()
{
    m_Description.m_bVector = true;
}

void TuningControl::CStructLoader::OnValue(float value)
{
    // Without the vector mark a new value replaces the one before: "a 1; 2" logs the error and
    // ends with the value 2.
    if (!m_Values.empty() && !m_Description.m_bVector)
    {
        LogPrintf("Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");
        m_Values.clear();
    }
    m_Values.push_back(value);
}

void TuningControl::CStructLoader::OnStep(float step)
{
    // Zero, negative and tiny steps give exponent 0. Otherwise the logarithm is cut toward zero:
    // 100 gives 2, 50 gives 1 and 0.05 gives -1.
    if (step < 1e-10)
    {
        m_Description.m_iStepExponent = 0;
        return;
    }
    float exponent = std::log10(step);
    // Only an infinite step gets here without a finite logarithm; the
    // largest power of ten a float holds stands for it.
    m_Description.m_iStepExponent = std::isfinite(exponent) ? TuningNumeric::TruncateToInt(exponent) : 38;
}

void TuningControl::CStructLoader::OnKindName(const std::string& name)
{
    if (name == "bool")
        m_Description.m_iType = CDescription::TYPE_BOOL;
    else if (name == "int")
        m_Description.m_iType = CDescription::TYPE_INT;
    else if (name == "float")
        m_Description.m_iType = CDescription::TYPE_FLOAT;
    else
    {
        LogPrintf("Ошибка файла настроек: неизвестный тип параметра: %s \n", name.c_str());
        m_Description.m_iType = CDescription::TYPE_FLOAT;
    }
}

void TuningControl::CStructLoader::OnPrecision(int exponent)
{
    m_Description.m_iPrecisionExponent = exponent;
}

void TuningControl::CStructLoader::OnMinimum(float value)
{
    m_Description.m_fMinimum = value;
    m_Description.m_bHasMinimum = true;
}

void TuningControl::CStructLoader::OnMaximum(float value)
{
    m_Description.m_fMaximum = value;
    m_Description.m_bHasMaximum = true;
}

void TuningControl::CStructLoader::OnLabelName(const std::string& name)
{
    m_strLabelName = name;
}

void TuningControl::CStructLoader::OnLabelValue(float value)
{
    m_Description.m_Labels.emplace_back(m_strLabelName, value);
}

void TuningControl::CStructLoader::OnDeclarationStart()
{
    m_PathNames.clear();
    m_Description.m_bVector = false;
}

void TuningControl::CStructLoader::OnCommitEntry()
{
    if (m_iMode == 0 && m_Description.m_bDisabled)
        return;
    // Exactly 100 names still pass. The line counts as parsed, so a path that is too deep does not
    // stop a reader that halts at errors.
    if (m_PathNames.size() > kMaxPathNames)
    {
        LogPrintf("Tuning file error: a parameter path of %u names is too deep, ignored\n",
                  static_cast<unsigned>(m_PathNames.size()));
        return;
    }
    // A repeated name is only logged; CommitLeaf then overwrites the leaf, so the last entry wins.
    // The search covers the whole tree, so a name already loaded from another source sets off the
    // message too.
    if (TuningControl::FindLeafByPath(m_pRoot, m_PathNames))
        LogPrintf("ошибка файла настроек: неуникальное имя параметра ...%s\n", JoinPath(m_PathNames).c_str());
    TuningControl::CommitLeaf(m_pRoot, m_PathNames, m_Description, m_Values);
    m_Description.Reset();
    m_Values.clear();
    m_PathNames.clear();
}

// Applies one "%" line: "%a.b" opens branch a.b, "%a.b[]" opens the vector leaf of that path.
// Nothing is created, and a path not found is passed over silently, so declarations have to come
// after the values that build the nodes, the order in which Save writes them.
void TuningControl::CStructLoader::OnCommitDeclaration()
{
    if (m_Description.m_bVector)
    {
        if (CLeaf* leaf = TuningControl::FindLeafByPath(m_pRoot, m_PathNames))
            leaf->SetOpen(true);
        return;
    }
    CBranch* branch = m_pRoot;
    for (const std::string& name : m_PathNames)
    {
        branch = branch->FindBranch(name);
        if (!branch)
            return;
    }
    branch->SetOpen(true);
}

// Reset leaves this path alone: it must outlive its line, because FinishLoad moves the cursor to
// it only after the reading ends. A later cursor line replaces it.
void TuningControl::CStructLoader::OnKeepCursor()
{
    m_CursorPath = m_PathNames;
}
