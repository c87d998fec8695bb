// CRegistry: one registry key opened below a root key, a stack of sub-keys
// opened on top of it, and the values read and written through the top key.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Codes of the class's own in the last error; otherwise it holds the result of
// the last registry call (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ...).
enum : uint32_t {
    REGISTRY_ERROR_NOT_OPEN = 0x5815,    // no key is open
    REGISTRY_ERROR_STACK_FULL = 0x5816,  // the stack already holds CRegistry::MAX_LEVELS keys
    REGISTRY_ERROR_NO_ACCESS = 0x5817,   // the key could not be opened, or a write on a key opened for reading
    REGISTRY_ERROR_NO_DATA = 0x5818,     // a write without data
};

// Access kinds, the low 6 bits of Open's mode. Higher bits are access rights
// added to those the kind gives.
enum : uint32_t {
    REGISTRY_READ = 0,
    REGISTRY_CREATE = 2,  // read and write; a missing key is created
    REGISTRY_KIND_MASK = 0x3F,
};

class CRegistry {
public:
    enum { MAX_LEVELS = 11 };

    CRegistry();
    ~CRegistry();
    CRegistry(const CRegistry &) = delete;
    CRegistry &operator=(const CRegistry &) = delete;

    // Opens root\subKeyPath as level 0, closing whatever was open. A null root
    // lets the path begin with a root's name ("HKEY_LOCAL_MACHINE\Software", any
    // ASCII case) and is HKEY_CURRENT_USER without one. A null path is
    // "Software" under the current user, local machine and current config
    // roots, the root itself under the others. Under HKEY_LOCAL_MACHINE a mode
    // without extra rights asks for the 64-bit view.
    bool Open(HKEY root, const char *subKeyPath, uint32_t mode);
    // Opens (creates) a sub-key of the top key as the new top, with the access
    // rights of level 0; creation needs a stack opened for writing.
    bool OpenSubKey(const char *name);
    bool CreateSubKey(const char *name);
    // Closes the top level; false when nothing is open.
    bool CloseKey();
    // Closes every level, keeping the error of the last close that failed.
    bool Close();
    HKEY GetKey() const { return m_nLevel >= 0 ? m_keys[m_nLevel] : nullptr; }
    uint32_t GetLastError() const { return m_nLastError; }

    // A null valueName is the key's default value. On failure the out-parameters
    // stay as they were unless a function says otherwise.

    // Any value read as bytes and taken as text up to its first zero.
    bool ReadString(std::string &out, const char *valueName);
    // Reads at most bufferSize bytes; type is the type the caller expects.
    // Failure: a string type (REG_SZ, REG_EXPAND_SZ) gets the empty text and
    // REG_MULTI_SZ two zero bytes where they fit, other types stay unchanged.
    // A string value with no room for its terminator becomes the empty text and
    // fails with ERROR_MORE_DATA.
    bool ReadValue(void *buffer, uint32_t bufferSize, const char *valueName, uint32_t type);
    bool WriteValue(const void *data, uint32_t size, const char *valueName, uint32_t type);
    bool DeleteValue(const char *valueName);
    // Deletes the named sub-key of the top key with everything below it.
    bool DeleteKey(const char *subKey);

private:
    bool CheckOpen();
    bool CheckWritable();
    bool Push(HKEY key);
    bool Result(LONG code);

    HKEY m_hRoot;
    HKEY m_keys[MAX_LEVELS];  // levels 0 .. m_nLevel are open
    int m_nLevel;             // -1 when nothing is open
    uint32_t m_nAccessKind;
    REGSAM m_nAccessRights;  // for every key opened on this stack
    uint32_t m_nLastError;
};
