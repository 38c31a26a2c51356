// The editor's filter: typed words that must match, in order, along a path.

#include "Engine/TuningControl.h"

#include "Engine/TextTools.h"

#include <cctype>

namespace
{
// Only the name is raised to upper case, so the word must already be in it: "SPEED" is found in
// "MaxSpeed", "speed" is not.
bool Contains(const std::string& name, const std::string& word)
{
    return ToUpperAscii(name).find(word) != std::string::npos;
}
}

void TuningControl::CVisibleFilter::AddChar(char c)
{
    m_strText += c;
    Apply();
}

void TuningControl::CVisibleFilter::Backspace()
{
    if (!m_strText.empty())
        m_strText.pop_back();
    Apply();
}

void TuningControl::CVisibleFilter::Clear()
{
    m_strText.clear();
    Apply();
}

bool TuningControl::CVisibleFilter::SetText(const std::string& text)
{
    m_strText = text;
    return Apply();
}

// Splits the text into words, filters the tree and rewrites the text from what was understood. " A
// . B x" gives the words A and B and the text "A.B"; the result is false because x was left over.
bool TuningControl::CVisibleFilter::Apply()
{
    m_Words.clear();
    size_t at = 0;
    const size_t size = m_strText.size();
    auto skipBlanks = [&] {
        while (at < size && std::isspace(static_cast<unsigned char>(m_strText[at])))
            ++at;
    };
    for (;;)
    {
        skipBlanks();
        const size_t start = at;
        while (at < size && IsWordChar(m_strText[at]))
            ++at;
        const std::string word = m_strText.substr(start, at - start);
        if (!word.empty())
            m_Words.push_back(word);
        skipBlanks();
        if (at < size && m_strText[at] == '.')
        {
            ++at;
            continue;
        }
        break;
    }
    const bool whole = at == size;

    // ApplyFilter only sets these marks, so those of the previous filter have to go first.
    m_pRoot->ClearPathOpen();
    m_pRoot->ApplyFilter(m_Words);

    // A text without any word (a lone ".") becomes empty rather than a bare
    // dot that filters nothing.
    const bool finalDot = !m_strText.empty() && m_strText.back() == '.';
    std::string text;
    for (size_t i = 0; i < m_Words.size(); ++i)
        text += (i ? "." : "") + m_Words[i];
    if (finalDot && !m_Words.empty())
        text += '.';
    m_strText = text;
    return whole;
}

void TuningControl::CBranch::ApplyFilter(const std::vector<std::string>& words)
{
    if (words.empty())
    {
        SetFilterMatch(true);
        return;
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    // A child that matches uses up the first word; one that does not passes all words on, so
    // levels may be skipped: "A.B" finds X.A1.Y.B2. When the last word matches a child, everything
    // below it matches and this branch is opened to show it.
    for (CBranch& child : m_Branches)
    {
        if (Contains(child.GetName(), words.front()))
        {
            child.ApplyFilter(rest);
            if (rest.empty())
                SetPathOpen(true);
        }
        else
            child.ApplyFilter(words);
    }
    for (CLeaf& leaf : m_Leaves)
    {
        // A leaf can only take the last word, so with two words left it does not match.
        const bool match = words.size() == 1 && (words.front().empty() || Contains(leaf.GetName(), words.front()));
        leaf.SetFilterMatch(match);
        if (match)
            SetPathOpen(true);
    }
}
