// Where the carried installer unpacks its package: a directory made for it alone, which only the administrator (root)
// may change, so that nothing unprivileged can swap the INF between its writing and its install. It goes, with what
// it holds, when the object goes. Each system brings its own implementation file.
#pragma once

#include <string>
#include <string_view>

namespace Driver {

class CPackageDirectory {
public:
    CPackageDirectory();
    ~CPackageDirectory();
    CPackageDirectory(const CPackageDirectory&) = delete;
    CPackageDirectory& operator=(const CPackageDirectory&) = delete;

    // Writes the one file of the directory: empty, or why it could not be written.
    std::string Add(const std::string& name, std::string_view bytes);
    // The file's path, in UTF-8, once it is written.
    const std::string& File() const { return m_file; }

private:
    std::string m_path;
    std::string m_error; // why the directory could not be made
    std::string m_file;  // the file added, if any
};

} // namespace Driver
