// What the renaming phase will do, known before the content phase, and the
// moves it has done (or, in a preview, would have done), through which a path
// of before the renaming reads as it does after it.
#pragma once

#include "rename/contentrewriter.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct PlannedMove {
    std::string path;     // full path as listed before any move
    std::string newName;  // the name it gets in its folder
};

// The folders and files below the project folder whose names begin with the
// old name, each list in the scanner's discovery order (shallower first).
struct CRenamePlan {
    std::vector<PlannedMove> folders;
    std::vector<PlannedMove> files;
    // Whether each item has the normal attributes already, as far as the
    // job knows: then no call makes them so before its move.
    std::vector<bool> foldersNormal, filesNormal;

    // Each item's name and new name, folders first.
    std::vector<ItemName> GetNames() const;
};

// Moves in the order they were made. Paths compare as Windows compares them:
// NormalizePath, then FoldPath.
class CMoveLog {
public:
    void Add(const std::string &from, const std::string &to);

    // Where what path names before the moves lies after them.
    std::string After(const std::string &path) const;
    // Where what path names after the moves lay before them; false when
    // nothing lies there after them because it was moved away.
    bool Before(const std::string &path, std::string *before) const;

private:
    struct Move {
        std::string from, to;  // normalized
        // The move made last before this one from (to) a path of the same
        // hash; -1 none.
        int fromBefore, toBefore;
    };
    // The hash of a folded path to the last move from or to it. The moves of
    // one hash are chained through the moves themselves: a few bytes a move,
    // where a map of folded paths kept two more copies of each path.
    typedef std::unordered_map<size_t, int> Index;

    // Of the moves whose path (from, or else to) is folded or a folder above
    // it, the first made from first on (or the last made up to last): -1
    // when none, else its number, with *length the length of its path.
    int Find(bool from, const std::string &folded, int first, int last, bool latest, size_t *length) const;

    std::vector<Move> m_moves;
    Index m_from, m_to;
    std::string m_folded;  // the path Add folds for its hash
};
