// CRegistry over the ANSI registry functions.
#include "files/registry_win32.h"

#include "text/charclass.h"

#include <cstring>
#include <vector>

namespace {

// Keeps a stack of open registry keys and runs value reads, writes and deletions against the key
// on top. Open empties the stack, settles root, path and access rights, and pushes level 0;
// sub-key calls push further levels with those same rights. Other operations first pass CheckOpen
// or CheckWritable, which set the error themselves when they refuse. Registry results go through
// Result, which stores the code and turns it into the bool the caller gets. Level, rights and last
// error are shared by all methods, so the object must be open before anything is read or written.
struct RootName {
    const char *name;
    HKEY key;
};

const RootName kRootNames[] = {
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},     {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},   {"HKEY_USERS", HKEY_USERS},
    {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {"HKEY_DYN_DATA", HKEY_DYN_DATA},
};

// A root's name at the start of path, followed by `\` or the end, names the
// root; the rest behind the `\` is the path below it.
bool SplitRoot(const char *path, HKEY *root, const char **rest)
{
    for (const RootName &r : kRootNames) {
        int length = (int)strlen(r.name);
        if (CompareNoCaseN(path, r.name, length) != 0)
            continue;
        // The check behind the name rejects longer words: "HKEY_USERS\Foo" has length 10 and gives
        // the rest "Foo", while "HKEY_USERSX" matches no root. A bare root name gives an empty
        // rest, not null, so Open does not replace it with "Software".
        if (path[length] == 0 || path[length] == '\\') {
            *root = r.key;
            *rest = path[length] ? path + length + 1 : path + length;
            return true;
        }
    }
    return false;
}

bool IsStringType(uint32_t type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

}  // namespace

CRegistry::CRegistry() : m_hRoot(nullptr), m_keys(), m_nLevel(-1), m_nAccessKind(0), m_nAccessRights(0), m_nLastError(0)
{
}

CRegistry::~CRegistry()
{
    Close();
}

bool CRegistry::Open(HKEY root, const char *subKeyPath, uint32_t mode)
{
    Close();
    m_nAccessKind = mode & REGISTRY_KIND_MASK;
    // The mask drops the six kind bits and the top bit, leaving the caller's extra rights. A
    // nonzero kind gives full access, even one that is not REGISTRY_CREATE and so never creates a
    // key.
    m_nAccessRights = (mode & 0x7FFFFFC0) | (m_nAccessKind ? KEY_ALL_ACCESS : KEY_READ);

    const char *path = subKeyPath;
    if (root == nullptr) {
        root = HKEY_CURRENT_USER;
        if (path)
            SplitRoot(path, &root, &path);
    }
    // The root's name and the handle name the same key: both get the same view.
    if (root == HKEY_LOCAL_MACHINE && (mode & ~(uint32_t)REGISTRY_KIND_MASK) == 0)
        m_nAccessRights |= KEY_WOW64_64KEY;
    if (path == nullptr) {
        bool hasSoftware = root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE || root == HKEY_CURRENT_CONFIG;
        path = hasSoftware ? "Software" : "";
    }

    HKEY key = nullptr;
    LONG code = RegOpenKeyExA(root, path, 0, m_nAccessRights, &key);
    // When access is denied with the 64-bit flag set, the open is retried without it. The flag is
    // cleared in the member, so a following create and later sub-keys use the same view as this
    // key.
    if (code == ERROR_ACCESS_DENIED && (m_nAccessRights & KEY_WOW64_64KEY)) {
        m_nAccessRights &= ~(REGSAM)KEY_WOW64_64KEY;
        code = RegOpenKeyExA(root, path, 0, m_nAccessRights, &key);
    }
    // Creation is tried after any failed open, not just for a missing key. For other kinds the
    // system's code is replaced, so callers see REGISTRY_ERROR_NO_ACCESS even when the key does
    // not exist.
    if (code != ERROR_SUCCESS && m_nAccessKind == REGISTRY_CREATE)
        code =
            RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, m_nAccessRights, nullptr, &key, nullptr);
    else if (code != ERROR_SUCCESS)
        code = REGISTRY_ERROR_NO_ACCESS;
    if (!Result(code))
        return false;
    m_hRoot = root;
    return Push(key);
}

bool CRegistry::OpenSubKey(const char *name)
{
    if (!CheckOpen())
        return false;
    // Tested before the registry is called, so a full stack neither leaves a handle without a slot
    // nor creates a key. With level 10 on top, 11 keys are open and the next is refused.
    if (m_nLevel + 1 >= MAX_LEVELS)
        return Result(REGISTRY_ERROR_STACK_FULL);
    HKEY key = nullptr;
    return Result(RegOpenKeyExA(GetKey(), name, 0, m_nAccessRights, &key)) && Push(key);
}

bool CRegistry::CreateSubKey(const char *name)
{
    if (!CheckWritable())
        return false;
    if (m_nLevel + 1 >= MAX_LEVELS)
        return Result(REGISTRY_ERROR_STACK_FULL);
    HKEY key = nullptr;
    return Result(RegCreateKeyExA(GetKey(), name, 0, nullptr, REG_OPTION_NON_VOLATILE, m_nAccessRights, nullptr, &key,
                                  nullptr)) &&
           Push(key);
}

bool CRegistry::CloseKey()
{
    if (!CheckOpen())
        return false;
    LONG code = RegCloseKey(m_keys[m_nLevel]);
    // The level is dropped even if the close failed, so the same handle is not closed twice.
    m_keys[m_nLevel--] = nullptr;
    if (m_nLevel < 0)
        m_hRoot = nullptr;
    return Result(code);
}

bool CRegistry::Close()
{
    bool ok = true;
    // Works from the top down and goes on after a failure. When all closes succeed, the last error
    // keeps its earlier value, unlike in CloseKey.
    while (m_nLevel >= 0) {
        LONG code = RegCloseKey(m_keys[m_nLevel]);
        m_keys[m_nLevel--] = nullptr;
        if (code != ERROR_SUCCESS) {
            m_nLastError = (uint32_t)code;
            ok = false;
        }
    }
    m_hRoot = nullptr;
    return ok;
}

bool CRegistry::ReadString(std::string &out, const char *valueName)
{
    if (!CheckOpen())
        return false;
    DWORD size = 0;
    // Asks for the size alone. If the value grows before the second query, that one fails and out
    // is left untouched.
    LONG code = RegQueryValueExA(GetKey(), valueName, nullptr, nullptr, nullptr, &size);
    if (code != ERROR_SUCCESS && code != ERROR_MORE_DATA)
        return Result(code);
    // Room for a terminator that the stored value may lack.
    std::vector<char> data((size_t)size + 4, 0);
    if (!Result(RegQueryValueExA(GetKey(), valueName, nullptr, nullptr, (BYTE *)data.data(), &size)))
        return false;
    out.assign(data.data());
    return true;
}

bool CRegistry::ReadValue(void *buffer, uint32_t bufferSize, const char *valueName, uint32_t type)
{
    if (!CheckOpen())
        return false;
    if (buffer == nullptr)
        bufferSize = 0;
    // The caller's buffer is written only with a result: the registry leaves a
    // buffer that proved too small in an undefined state.
    std::vector<BYTE> data(bufferSize ? bufferSize : 1);
    DWORD size = bufferSize;
    LONG code = RegQueryValueExA(GetKey(), valueName, nullptr, nullptr, data.data(), &size);
    char *bytes = (char *)buffer;
    if (code != ERROR_SUCCESS) {
        if (IsStringType(type) && bufferSize >= 1)
            bytes[0] = 0;
        else if (type == REG_MULTI_SZ && bufferSize >= 2)
            bytes[0] = bytes[1] = 0;
        return Result(code);
    }
    if (size > 0)
        memcpy(buffer, data.data(), size);
    // Registry strings may be stored without a terminator. With bufferSize 4, three bytes "abc"
    // get a zero at index 3, four bytes "abcd" fail, and "abc" with its own zero passes as it is.
    if (IsStringType(type) && (size == 0 || bytes[size - 1] != 0)) {
        if (size >= bufferSize) {
            if (bufferSize >= 1)
                bytes[0] = 0;
            return Result(ERROR_MORE_DATA);
        }
        bytes[size] = 0;
    }
    return Result(ERROR_SUCCESS);
}

bool CRegistry::WriteValue(const void *data, uint32_t size, const char *valueName, uint32_t type)
{
    if (!CheckWritable())
        return false;
    if (data == nullptr)
        return Result(REGISTRY_ERROR_NO_DATA);
    return Result(RegSetValueExA(GetKey(), valueName, 0, type, (const BYTE *)data, size));
}

bool CRegistry::DeleteValue(const char *valueName)
{
    return CheckWritable() && Result(RegDeleteValueA(GetKey(), valueName));
}

bool CRegistry::DeleteKey(const char *subKey)
{
    if (!CheckWritable())
        return false;
    // Without a name the registry would empty the top key itself.
    if (subKey == nullptr || *subKey == 0)
        return Result(ERROR_INVALID_PARAMETER);
    return Result(RegDeleteTreeA(GetKey(), subKey));
}

bool CRegistry::CheckOpen()
{
    if (m_nLevel >= 0)
        return true;
    return Result(REGISTRY_ERROR_NOT_OPEN);
}

bool CRegistry::CheckWritable()
{
    if (!CheckOpen())
        return false;
    if (m_nAccessKind != REGISTRY_READ)
        return true;
    return Result(REGISTRY_ERROR_NO_ACCESS);
}

bool CRegistry::Push(HKEY key)
{
    // Does no bounds check: callers must have made sure that a slot is free, and Open does so by
    // closing everything first.
    m_keys[++m_nLevel] = key;
    return true;
}

bool CRegistry::Result(LONG code)
{
    m_nLastError = (uint32_t)code;
    return code == ERROR_SUCCESS;
}
