// The project GUID prefix table: the first groups of the project GUIDs found in
// VC++ project files, and a new group for each.
#pragma once

#include "text/strlist.h"

#include <cstdint>
#include <string>
#include <unordered_set>

class CFileBuf;
class CFileScan;

// Two lists of equal length: entry i of m_oldPrefixes is the nine characters
// (eight letters or digits and '-') exactly as found, entry i of m_newPrefixes
// their replacement (eight upper-case hexadecimal digits and '-').
struct CGuidTable {
    CStrList m_oldPrefixes{0};
    CStrList m_newPrefixes{0};

    int GetCount() const { return m_oldPrefixes.GetCount(); }

    // Reads every *.vcproj and *.vcxproj file among the scanner's results (the
    // files the job has listed) for <ProjectGuid> tags and appends
    // each new first group, its replacement being its value XOR now. Files
    // that cannot be read are skipped; nothing is reported.
    void Collect(CFileScan &scan, CFileBuf &reader, uint32_t now);
    // The group of one piece of text, when it declares one that is not yet
    // known: a terminated text, or length bytes where the text ends at the
    // first zero byte among them.
    void CollectFromPiece(const char *piece, uint32_t now);
    void CollectFromPiece(const char *piece, int length, uint32_t now);

private:
    // CollectFromPiece for each piece of text[0, length) that holds the tag,
    // where text begins a piece and its length ends one.
    void CollectFromPieces(const char *text, int length, uint32_t now);

    // The groups collected so far, so that telling a new one costs the same
    // with thousands of projects as with one.
    std::unordered_set<std::string> m_known;
};
