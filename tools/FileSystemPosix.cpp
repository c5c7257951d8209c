#include "FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files
{
namespace
{
    const char* pathOf (const juce::File& file) { return file.getFullPathName().toRawUTF8(); }

    juce::Result failure (const juce::String& what)
    {
        return juce::Result::fail (what + " (" + juce::String (std::strerror (errno)) + ")");
    }

    bool isSameFile (const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    /** flock on the lock file. It is deleted before it is let go, but only while its name
        still names it: a script may have moved the folder away meanwhile.
    */
    class FlockedFile final : public HeldLock
    {
    public:
        FlockedFile (int fd, const juce::File& lockFile) : descriptor (fd), path (lockFile.getFullPathName()) {}

        ~FlockedFile() override
        {
            struct stat held, named;
            if (::fstat (descriptor, &held) == 0 && ::lstat (path.toRawUTF8(), &named) == 0 && isSameFile (held, named))
                ::unlink (path.toRawUTF8());
            ::close (descriptor);
        }

    private:
        int descriptor;
        juce::String path;
    };
}

Entry entryAt (const juce::File& file)
{
    struct stat info;
    if (::lstat (pathOf (file), &info) != 0)
        return errno == ENOENT ? Entry::none : Entry::other;
    return S_ISLNK (info.st_mode) ? Entry::link : S_ISREG (info.st_mode) ? Entry::file : Entry::other;
}

juce::Result readFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    const auto what = "cannot read " + file.getFullPathName();
    const auto descriptor = ::open (pathOf (file), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return failure (what);

    bytes.reset();
    char buffer[65536];
    auto result = juce::Result::ok();
    for (;;)
    {
        const auto n = ::read (descriptor, buffer, sizeof (buffer));
        if (n > 0)
            bytes.append (buffer, static_cast<size_t> (n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
        {
            result = failure (what);
            break;
        }
    }
    ::close (descriptor);
    return result;
}

juce::Result writeNewFile (const juce::File& file, const juce::MemoryBlock& bytes, const juce::File& permissionsOf)
{
    // Every user's hosts read the new names as they read the old ones: the replaced file's
    // permissions, and its owner, which only root can give away.
    mode_t mode = 0644;
    struct stat model;
    const auto hasModel = ::lstat (pathOf (permissionsOf), &model) == 0 && S_ISREG (model.st_mode);
    if (hasModel)
        mode = model.st_mode & 0777;

    const auto what = "cannot write " + file.getFullPathName();
    const auto descriptor = ::open (pathOf (file), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return failure (what);

    const auto* data = static_cast<const char*> (bytes.getData());
    auto ok = true;
    for (size_t done = 0; ok && done < bytes.getSize();)
    {
        const auto n = ::write (descriptor, data + done, bytes.getSize() - done);
        ok = n > 0 || (n < 0 && errno == EINTR);
        done += n > 0 ? static_cast<size_t> (n) : 0;
    }
    ok = ok && (! hasModel || ::geteuid() != 0 || ::fchown (descriptor, model.st_uid, model.st_gid) == 0);
    ok = ok && ::fchmod (descriptor, mode) == 0;
    ok = ok && ::fsync (descriptor) == 0;
    auto result = ok ? juce::Result::ok() : failure (what);
    if (::close (descriptor) != 0 && ok)
        result = failure (what);
    if (result.failed())
        ::unlink (pathOf (file));
    return result;
}

juce::Result moveOver (const juce::File& from, const juce::File& to)
{
    if (std::rename (pathOf (from), pathOf (to)) != 0)
        return failure ("cannot move " + from.getFullPathName() + " to " + to.getFullPathName());

    // The move is an entry of the folder: flushing the folder makes it last.
    const auto folder = ::open (pathOf (to.getParentDirectory()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }
    return juce::Result::ok();
}

juce::Result deleteEntry (const juce::File& file)
{
    if (entryAt (file) == Entry::none || ::unlink (pathOf (file)) == 0)
        return juce::Result::ok();
    return failure ("cannot delete " + file.getFullPathName());
}

std::optional<juce::String> whyItCannotBeReplaced (const juce::File&)
{
    return std::nullopt;    // what counts is the folder's permissions, which the lock tries
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat first, second;
    return a == b || (::stat (pathOf (a), &first) == 0 && ::stat (pathOf (b), &second) == 0
                      && isSameFile (first, second));
}

juce::String whyTheLastWriteFailed (bool& readerGone)
{
    readerGone = errno == EPIPE;
    return errno != 0 ? std::strerror (errno) : "write error";
}

std::pair<bool, bool> fillClosedStandardStreams()
{
    bool closed[3] {};
    for (int descriptor = 0; descriptor < 3; ++descriptor)
        if (::fcntl (descriptor, F_GETFD) == -1 && errno == EBADF)
        {
            closed[descriptor] = true;
            ::open ("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);     // takes the lowest free one: this
        }
    return { closed[1], closed[2] };
}

LockAttempt tryLock (const juce::File& lockFile)
{
    LockAttempt attempt;
    auto descriptor = ::open (pathOf (lockFile), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0 && (errno == EACCES || errno == EPERM))
    {
        // One that a run of another user left when it was cut short may be this user's to
        // read only, in a folder this user may write: reading is enough for flock.
        const auto whyNot = errno;
        descriptor = ::open (pathOf (lockFile), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0 && errno == ENOENT)
            errno = whyNot;
    }

    if (descriptor >= 0)
    {
        // A run that locked a file another run deleted as it let go holds no lock: again.
        const auto locked = ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
        const auto error = errno;
        struct stat held, named;
        if (locked && ::fstat (descriptor, &held) == 0 && ::stat (pathOf (lockFile), &named) == 0
            && isSameFile (held, named))
        {
            attempt.state = LockAttempt::State::held;
            attempt.lock = std::make_unique<FlockedFile> (descriptor, lockFile);
            return attempt;
        }

        ::close (descriptor);
        if (locked || error == EWOULDBLOCK)
        {
            attempt.state = LockAttempt::State::busy;
            return attempt;
        }
        errno = error;
    }

    const auto refused = errno == EACCES || errno == EPERM || errno == EROFS;
    attempt.problem = failure ("cannot lock " + lockFile.getFullPathName()).getErrorMessage();

    // A lock file that is there and refuses this process (a link, another user's) says
    // nothing about the folder.
    if (entryAt (lockFile) != Entry::none)
    {
        attempt.state = LockAttempt::State::failed;
        attempt.remedy = ". If no other tallyhoard-names is running, delete " + lockFile.getFullPathName()
                         + " and run this again.";
        return attempt;
    }
    attempt.state = refused ? LockAttempt::State::refused : LockAttempt::State::failed;
    return attempt;
}
}
