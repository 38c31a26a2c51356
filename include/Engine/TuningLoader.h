#pragma once
// The tuning-file parser: one line at a time into the tree.
//
// Line kinds:
//   parameter    [#] path [[]] value {; value} [step] [<[min], [max]>]
//                [(float|int|bool|precision)] {{name = value}}
//   declaration  % path [[]]      opens a branch (or vector leaf) in the editor
//   cursor       ( path )         names the node under the editor cursor
//   comment      \ / or ; first   ignored
// Blanks may stand between any two tokens. The mode decides what "#" does:
// 0 drops the line, 1 ignores the mark, anything else (2) keeps the leaf
// disabled.

#include "Engine/TuningControl.h"
#include "Engine/TuningTree.h"

#include <string>
#include <vector>

class TuningControl::CStructLoader
{
public:
    explicit CStructLoader(CBranch* root);

    // Parses one line (with or without its line break) and commits it into
    // the tree. True when one of the line kinds was recognised (what follows
    // a recognised parameter is logged and ignored); an empty line, or one
    // that starts with a line break, is true at once.
    bool ParseLine(const std::string& line, int mode);
    // The names of the last cursor line read; empty when none was read.
    std::vector<std::string>& GetCursorPath() { return m_CursorPath; }
    void Reset();

private:
    class CGrammar;

    void OnDisabledMark();
    void OnPathWord(const std::string& word);
    void OnVectorMark();
    void OnValue(float value);
    void OnStep(float step);
    void OnKindName(const std::string& name);
    void OnPrecision(int exponent);
    void OnMinimum(float value);
    void OnMaximum(float value);
    void OnLabelName(const std::string& name);
    void OnLabelValue(float value);
    void OnDeclarationStart();
    void OnCommitEntry();
    void OnCommitDeclaration();
    void OnKeepCursor();

    CBranch* m_pRoot;  // not owned
    int m_iMode = 2;
    CDescription m_Description;  // its vector and disabled fields are the line's marks
    std::vector<float> m_Values;
    std::vector<std::string> m_PathNames;
    std::string m_strLabelName;
    std::vector<std::string> m_CursorPath;
};

// The one error text of the grammar, logged when a parameter line goes on
// after its last piece: "Error: Expected command or object tag".
extern const std::string g_strTuningGrammarError;

namespace TuningText
{
// A real number of the tuning file at pos: optional sign, digits with an
// optional point (digits on one side suffice), optional exponent; no blanks
// inside. Returns the position after it, or std::string::npos when there is
// none; the value is read in double precision.
size_t ScanNumber(const std::string& text, size_t pos, double* value);
// The position and line of a tuning line as its parser counts them: line
// and column start at 1, a tab moves to the next column of 1, 5, 9, ...,
// a line feed, a carriage return or both together start a new line.
void GetLineColumn(const std::string& text, size_t pos, unsigned* line, unsigned* column);
}
