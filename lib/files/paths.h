// Path texts taken apart and put together by plain character scanning.
// Separators are `\` and `/`; `:` ends a component where a function says so.
// Buffer forms work on the caller's memory within its stated capacity; string
// forms work on std::string in place.
#pragma once

#include <string>

enum {
    PT_NONE = 0,    // nothing given, no such drive, or nothing there
    PT_FILE = 1,    // an existing file
    PT_FOLDER = 2,  // an existing folder, or a drive-relative current folder that is not the root
    PT_DRIVE = 3,   // the root of a present drive
};

// The only operations here that ask the operating system.
int GetPathType(const char *path);
// Newly allocated (malloc) text of the full path up to and including its last
// separator; the caller frees it. Null when the path cannot be resolved or its
// full path has 260 characters or more.
char *GetFolderOf(const char *path, int *length);

// Pointer into text where the last component starts (behind the last `\`, `/` or `:`).
const char *FindFileName(int length, const char *text, int *nameLength = nullptr);
// Pointer behind the extension's dot, or to the text's end when there is none.
const char *FindExtension(int length, const char *text, int *extensionLength = nullptr);
inline const char *FindFileName(const char *text)
{
    return FindFileName((int)std::char_traits<char>::length(text), text);
}
inline const char *FindExtension(const char *text)
{
    return FindExtension((int)std::char_traits<char>::length(text), text);
}

// Buffer forms. length < 0 means the terminated text's length. They return the
// new length; capacity counts the terminator, and a capacity below 1 gives 0
// with nothing written.
// These two cut a result that does not fit to capacity - 1 characters.
int SetExtension(char *buffer, int length, int capacity, const char *extension);
int ReplaceFileName(char *buffer, int length, int capacity, const char *name, int nameLength);
// These two write only inside the given length.
int RemoveFileName(char *buffer, int length);
int RemoveBackslash(char *buffer, int length);
// Needs room for the separator and a terminator behind the text; 0, with the
// text left as it was, when they do not fit.
int AddBackslash(char *buffer, int length, int capacity);
// Writes nothing and returns 0 when the result and its terminator do not fit.
int AppendPath(char *buffer, int capacity, const char *folder, const char *name);

// String forms.
int GetFileName(std::string &out, const char *path);
int SetExtension(std::string &path, const char *extension);
int ReplaceFileName(std::string &path, const char *name, int nameLength = -1);
int RemoveFileName(std::string &path);
int AddBackslash(std::string &path);
int RemoveBackslash(std::string &path);
int AppendPath(std::string &out, const std::string &folder, const char *name);
