/*
 * Wraps POSIX file and process calls so each returns 0 or an error number instead of throwing.
 * FileDescriptor closes on every path. Reads for root first check the containing folder's
 * ownership and then open inside it through openat. Writes either create a file exclusively or
 * write a temporary one and rename it over the target.
 */
#include "driver/linux/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// Passed to posix_spawnp so the started program inherits this process's environment.
extern char** environ;

namespace Driver {
namespace {

// Closes on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    // The error number of close, which is where some file systems report a failed write.
    int Close()
    {
        // The descriptor is set to -1 first, so the destructor does not close it a second time.
        const int result = close(std::exchange(m_fd, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

int WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes gives EIO rather than looping forever.
        if (written <= 0)
            return written < 0 ? errno : EIO;
        bytes.remove_prefix(size_t(written));
    }
    return 0;
}

int ReadAll(int fd, size_t maxBytes, std::string& bytes)
{
    bytes.clear();
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        // Checked before appending, so bytes never exceeds maxBytes. With maxBytes 20000, a
        // 20000-byte file passes and a 20001-byte file gives EFBIG.
        if (bytes.size() + size_t(got) > maxBytes)
            return EFBIG;
        bytes.append(buffer, size_t(got));
    }
}

// Owned by root and writable by nobody else: 0, or EPERM.
int CheckRootOnly(int fd, uid_t root)
{
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return errno;
    // The owner's own write bit is allowed; only group and other write bits fail.
    return info.st_uid == root && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 ? 0 : EPERM;
}

// Opens path's file with flags inside its folder, which must be root's alone: 0, or the error number. Opened
// inside the checked folder, neither can be swapped in between.
int OpenInRootOnlyFolder(const std::string& path, int flags, uid_t root, int& fd)
{
    const std::string_view name = FileNamePart(path);
    // "/etc/x.inf" gives the folder "/etc/"; a bare "x.inf" gives ".".
    const std::string folderPath = name.size() == path.size() ? "." : path.substr(0, path.size() - name.size());
    FileDescriptor folder(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        return errno;
    if (const int error = CheckRootOnly(folder.Get(), root))
        return error;
    // The name is resolved relative to the checked folder's descriptor, not by path again.
    fd = openat(folder.Get(), std::string(name).c_str(), flags);
    return fd < 0 ? errno : 0;
}

// What an opened file must be: a regular file (else notRegular), and root's alone when only root may write it.
int CheckOpened(int fd, Writers writers, uid_t root, int notRegular)
{
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return notRegular;
    return writers == Writers::RootOnly ? CheckRootOnly(fd, root) : 0;
}

} // namespace

int ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, Links links, Writers writers,
                    uid_t root)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; CheckOpened then rejects it.
    // O_NOFOLLOW makes a final link fail with ELOOP.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
    int opened = -1;
    if (writers == Writers::RootOnly) {
        if (const int error = OpenInRootOnlyFolder(path, flags, root, opened))
            return error;
    } else if ((opened = open(path.c_str(), flags)) < 0) {
        return errno;
    }
    FileDescriptor fd(opened);
    if (const int error = CheckOpened(fd.Get(), writers, root, EINVAL))
        return error;
    return ReadAll(fd.Get(), maxBytes, bytes);
}

int CheckRootOnlyFile(const std::string& path, uid_t root)
{
    int opened = -1;
    // O_PATH needs no read permission, and fstat works on it. A non-regular file counts as EPERM
    // here, like one others may change.
    if (const int error = OpenInRootOnlyFolder(path, O_PATH | O_NOFOLLOW | O_CLOEXEC, root, opened))
        return error;
    FileDescriptor fd(opened);
    return CheckOpened(fd.Get(), Writers::RootOnly, root, EPERM);
}

int WriteExisting(const std::string& path, std::string_view text)
{
    FileDescriptor fd(open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno;
    if (const int error = WriteAll(fd.Get(), text))
        return error;
    return fd.Close();
}

int CreateExclusive(const std::string& path, std::string_view bytes, mode_t mode)
{
    FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.Get() < 0)
        return errno;
    // Mode is set again after the open, because open's mode is masked by the umask.
    int error = fchmod(fd.Get(), mode) == 0 ? 0 : errno;
    if (error == 0)
        error = WriteAll(fd.Get(), bytes);
    // A close error counts only when nothing failed before it.
    if (const int closed = fd.Close(); error == 0)
        error = closed;
    // O_EXCL guaranteed this process created the file, so removing it removes nothing older.
    if (error != 0)
        unlink(path.c_str());
    return error;
}

int ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode)
{
    const size_t nameStart = path.size() - FileNamePart(path).size();
    // "/d/x.rules" gives "/d/.x.rules.XXXXXX". mkostemp fills in the six X and creates the file in
    // the same directory, so the rename stays within one file system.
    std::string temporary = path.substr(0, nameStart) + "." + path.substr(nameStart) + ".XXXXXX";
    FileDescriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        return errno;
    int error = WriteAll(fd.Get(), bytes);
    if (error == 0 && fchmod(fd.Get(), mode) != 0)
        error = errno;
    if (const int closed = fd.Close(); error == 0)
        error = closed;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        unlink(temporary.c_str());
    return error;
}

int MakeDirectories(const std::string& path, mode_t mode)
{
    // Search starts at 1, so "/var/lib/x" makes "/var", "/var/lib" and then "/var/lib/x" rather
    // than an empty prefix.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), mode) == 0) {
            // chmod only for directories created here, overriding the umask; existing ones keep
            // their mode.
            if (chmod(part.c_str(), mode) != 0)
                return errno;
        } else if (errno != EEXIST) {
            return errno;
        }
        if (slash == std::string::npos)
            return 0;
    }
}

ProgramRun RunProgram(const std::vector<std::string>& argv, bool quietly)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quietly) {
        // Opening /dev/null onto stdout and then duplicating it onto stderr silences both streams.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = 0;
    ProgramRun run;
    run.startError = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (run.startError != 0)
        return run;
    int status = 0;
    // Retried on EINTR so that a signal does not leave the child unwaited.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            run.startError = errno;
            return run;
        }
    // A child killed by signal 9 reports 137.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string_view FileNamePart(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace Driver
