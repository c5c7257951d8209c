/*
 * Replaces or takes away one file in a folder through renames, so that a run stopped at any point
 * can be recognised and settled by a later one. install, remove and whileLocked each hand their
 * work as a callback to changeUnderLock, which takes the folder's lock, settles leftovers and only
 * then calls it. What one run tells the next lies in the names of the temporary files alone:
 * scratchFor builds them from an id, and settleLeftovers reads the ids back from the folder.
 * settle serves both that recovery and install's own undo. copyNames stands apart and takes no
 * lock itself.
 */
#include "NameFileInstaller.h"
#include "FileSystem.h"
#include "PluginIdentity.h"

#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace namefile
{
namespace
{
    using Kind = Outcome::Kind;
    using files::Entry;
    using files::entryAt;
    using files::deleteEntry;
    using files::moveOver;
    using files::writeNewFile;

    // The settled list starts empty here; changeUnderLock fills it in on the way out.
    Outcome outcome (Kind kind, const juce::String& message) { return { kind, message, {} }; }

    juce::String nothingChanged (const juce::String& what) { return what + ": nothing was changed"; }

    /** A wildcard for every file of the names: TallyhoardConfig*. */
    juce::String namesLikeIt()
    {
        return juce::String (tallyhoard::kNameFileName).upToLastOccurrenceOf (".", false, false) + "*";
    }

    /** Holds the lock of the name file's folder for as long as it lives, so that one change
        there runs at a time. It waits for another run's lock up to lockWaitSeconds.
    */
    files::LockAttempt lockFolder (const juce::File& lock)
    {
        // The wait is 10 seconds with a try about every 50 ms, so some 200 tries at most.
        const auto deadline = juce::Time::getMillisecondCounter() + lockWaitSeconds * 1000;
        for (;;)
        {
            auto attempt = files::tryLock (lock);
            // Only a busy lock is worth waiting for: a refused or failed attempt goes back at
            // once. The deadline is checked after the try, so at least one attempt is made, and a
            // caller that gets busy knows the time has run out.
            if (attempt.state != files::LockAttempt::State::busy || juce::Time::getMillisecondCounter() >= deadline)
                return attempt;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    }

    //==============================================================================
    /** The temporary names of one change (see the header), told apart by its id. */
    struct Scratch
    {
        // newNames decides how settle reads all the others: while it exists, the change has not
        // happened. At most one of setAside and noPrevious is made by an install, depending on
        // whether there was a previous file.
        juce::File newNames, copyOfCurrent, setAside, noPrevious;
    };

    // Touches nothing on disk and depends only on its arguments, so a later run that knows the id
    // gets exactly the paths the stopped run used. With id 00000001ffffffff, newNames is
    // TallyhoardConfig.csv.00000001ffffffff.new.
    Scratch scratchFor (const juce::File& nameFile, const juce::String& id)
    {
        const auto previous = previousNameFile (nameFile);
        const auto named = [&] (const juce::File& file, const char* ending)
        {
            return file.getSiblingFile (file.getFileName() + "." + id + ending);
        };
        // Two of the four end in .new; the name before the id tells the new names from the copy of
        // the current ones. The order here must match the order of Scratch's fields.
        return { named (nameFile, ".new"), named (previous, ".new"),
                 named (previous, ".old"), named (previous, ".none") };
    }

    /** A change's own temporary names: an id that no entry of the folder uses. */
    Scratch freshScratch (const juce::File& nameFile)
    {
        juce::Random random;
        random.setSeedRandomly();
        for (;;)
        {
            // Zero padding makes the id exactly 16 lowercase hex digits: 1 and -1 give
            // 00000001ffffffff. The pattern in settleLeftovers accepts just this form, so a change
            // here without one there would leave stopped changes unrecognised.
            const auto id = juce::String::formatted ("%08x%08x", (unsigned) random.nextInt(),
                                                     (unsigned) random.nextInt());
            const auto scratch = scratchFor (nameFile, id);
            // All four names must be free, since settle later moves or deletes whatever it finds
            // under them.
            if (entryAt (scratch.newNames) == Entry::none && entryAt (scratch.copyOfCurrent) == Entry::none
                && entryAt (scratch.setAside) == Entry::none && entryAt (scratch.noPrevious) == Entry::none)
                return scratch;
        }
    }

    /** Brings the folder to the old state or the new one of the change whose temporary
        names these are, by the rule in the header.
    */
    juce::Result settle (const juce::File& nameFile, const Scratch& scratch)
    {
        const auto previous = previousNameFile (nameFile);

        // The last step of an install renames this file away, so its presence alone tells the two
        // cases apart. A half-written one counts as not done too, which is right, as the name file
        // has not been touched by then.
        if (entryAt (scratch.newNames) != Entry::none)
        {
            // Not done: the previous names go back where they were.
            if (entryAt (scratch.setAside) != Entry::none)
            {
                // This may replace the copy that step 4 had already put at previous. Nothing is
                // lost by that, because the same names are still in the name file.
                if (auto moved = moveOver (scratch.setAside, previous); moved.failed())
                    return moved;
            }
            else if (entryAt (scratch.noPrevious) != Entry::none)
            {
                // The .none marker says there was no previous file before the change, so a file
                // found there now is the copy step 4 moved in. Without the marker it could not be
                // told from a previous file that has to stay.
                if (entryAt (previous) == Entry::file)
                    if (auto deleted = deleteEntry (previous); deleted.failed())
                        return deleted;
            }
            // newNames goes last. If the undoing is itself cut short, the next run still finds it
            // and undoes again; were it deleted first, that run would take the change for a
            // finished one.
            for (const auto& leftover : { scratch.copyOfCurrent, scratch.noPrevious, scratch.newNames })
                if (auto deleted = deleteEntry (leftover); deleted.failed())
                    return deleted;
            return juce::Result::ok();
        }

        // Done: what was set aside is what the change meant to let go.
        for (const auto& leftover : { scratch.copyOfCurrent, scratch.setAside, scratch.noPrevious })
            if (auto deleted = deleteEntry (leftover); deleted.failed())
                return deleted;
        return juce::Result::ok();
    }

    /** Settles every change that a run cut short left behind in the folder, noting each. */
    std::optional<Outcome> settleLeftovers (const juce::File& nameFile, juce::StringArray& settled)
    {
        // An unescaped dot would match any character, so the dots of the file names are escaped
        // before they go into the pattern.
        const auto escaped = [] (const char* name) { return juce::String (name).replace (".", "\\.").toStdString(); };
        // Group 1 is the file's name, group 2 the id and group 3 the ending. A name without an id,
        // such as TallyhoardConfig.csv.new, does not match, which keeps the older fixed names out
        // of the settling.
        const std::regex temporary ("(" + escaped (tallyhoard::kNameFileName) + "|"
                                    + escaped (tallyhoard::kPreviousNameFileName)
                                    + ")\\.([0-9a-f]{16})\\.(new|old|none)");
        // One stopped change can leave several files, and the set reduces them to one id. The ids
        // are gathered before any settling starts, because settle moves and deletes entries of the
        // same folder.
        std::set<juce::String> ids;
        for (const auto& entry : nameFile.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories,
                                                                               false, namesLikeIt()))
        {
            std::smatch match;
            // The match holds iterators into this string, so it has to be a variable that outlives
            // the match and not a temporary.
            const auto name = entry.getFileName().toStdString();
            if (std::regex_match (name, match, temporary))
                ids.insert (juce::String (match[2].str()));
        }

        for (const auto& id : ids)
        {
            const auto scratch = scratchFor (nameFile, id);
            // This must be asked before settle runs: afterwards the new names are gone in either
            // case, and the message could not tell completed from undone.
            const auto done = entryAt (scratch.newNames) == Entry::none;
            // The first failure ends the loop, and the outcome returned here keeps changeUnderLock
            // from starting the new change on top of an unsettled one. Notes on changes settled
            // before it are still reported.
            if (auto settledOne = settle (nameFile, scratch); settledOne.failed())
                return outcome (Kind::unfinished, "an earlier change (" + id + ") was cut short, and it cannot be "
                                                  "settled: " + settledOne.getErrorMessage() + ". Until it is, some "
                                                  "names may be only in the files named " + namesLikeIt() + "."
                                                  + id + ".* beside " + nameFile.getFullPathName());
            settled.add (done ? "An earlier change (" + id + ") was cut short after it had installed its names; "
                                "its last step is done now (the names from before the previous ones are deleted)."
                              : "An earlier change (" + id + ") was cut short before it had installed its names; "
                                "it is undone now (the name file and the previous names are as they were before it).");
        }

        // An older tallyhoard-names wrote under fixed names, and left these when it was cut
        // short or could not keep the names it replaced. Only the user can tell whether they
        // are still of use, so they stay, and each run says so.
        const auto previous = previousNameFile (nameFile);
        const auto olderLeftovers = {
            std::pair (nameFile.getSiblingFile (nameFile.getFileName() + ".new"),
                       " was left by an older tallyhoard-names whose install was cut short: it holds the names (or the "
                       "start of the names) that install was putting in place. It is left as it is; delete it when you "
                       "no longer need it."),
            std::pair (previous.getSiblingFile (previous.getFileName() + ".new"),
                       " was left by an older tallyhoard-names that could not keep the names an install replaced where "
                       "they belong: it may be their only copy. It is left as it is: install it to bring those names "
                       "back, or delete it."),
        };
        for (const auto& [left, note] : olderLeftovers)
            if (entryAt (left) == Entry::file)
                settled.add (left.getFullPathName() + note);

        // No outcome means that the caller may go on with its change.
        return std::nullopt;
    }

    // False for a link even when the file it leads to could be read, so a link never counts as
    // names already installed.
    bool readCurrent (const juce::File& nameFile, juce::MemoryBlock& bytes)
    {
        return entryAt (nameFile) == Entry::file && files::readFile (nameFile, bytes).wasOk();
    }

    /** Why the name file or the previous file cannot take part in a change, if one cannot. */
    std::optional<Outcome> refusal (const juce::File& nameFile)
    {
        // A link at previous passes the checks below, unlike one at the name file, which is
        // refused.
        const auto previous = previousNameFile (nameFile);

        switch (entryAt (nameFile))
        {
            case Entry::link:
                return outcome (Kind::failed, nameFile.getFullPathName() + " is a link to "
                                              + nameFile.getLinkedTarget().getFullPathName()
                                              + ": tallyhoard-names replaces only a name file that is a file "
                                                "of its own, so nothing was changed. Change the file it links to "
                                                "yourself, or take the link away and run this again.");
            case Entry::other:
                return outcome (Kind::failed, nothingChanged (nameFile.getFullPathName()
                                                              + " is a folder (or something else that is not a file), "
                                                                "not a name file: take it away first"));
            // A missing name file is no obstacle: install then creates it, and remove gives its
            // own answer.
            case Entry::none:
            case Entry::file:
                break;
        }

        if (entryAt (previous) == Entry::other)
            return outcome (Kind::failed, nothingChanged (previous.getFullPathName()
                                                          + " is a folder (or something else that is not a file), "
                                                            "where the names a change replaces are kept: "
                                                            "move it away first"));
        return std::nullopt;
    }

    /** Takes the folder's lock, settles what earlier runs left, then makes the change. */
    Outcome changeUnderLock (const juce::File& nameFile, const std::function<Outcome()>& change,
                             const std::function<std::optional<Outcome>()>& withoutRights)
    {
        using State = files::LockAttempt::State;
        const auto folder = nameFile.getParentDirectory();
        // The attempt owns the lock, so this local variable keeps the folder locked through the
        // settling and the change until the function returns.
        const auto lock = lockFolder (lockFile (nameFile));

        switch (lock.state)
        {
            case State::held:
                break;
            case State::refused:
                // The folder cannot be written, but the request may already be met. This check
                // runs without the lock and so may only read.
                if (auto nothingToDo = withoutRights())
                    return *nothingToDo;
                return outcome (Kind::cannotWrite, nothingChanged ("cannot write to " + folder.getFullPathName()));
            case State::busy:
                return outcome (Kind::failed, nothingChanged ("another tallyhoard-names is changing the names in "
                                                              + folder.getFullPathName() + " and did not finish within "
                                                              + juce::String (lockWaitSeconds) + " seconds")
                                                  + " (try again when it has)");
            case State::failed:
                return outcome (Kind::failed, nothingChanged (lock.problem) + lock.remedy);
        }

        juce::StringArray settled;
        // A value here means that settling failed, and it becomes the result in place of the
        // change.
        auto result = settleLeftovers (nameFile, settled);
        if (! result)
            result = change();
        // Set whatever the result was, so the notes also reach the user when the change failed. It
        // replaces any list that the change itself put there.
        result->settled = settled;
        return *result;
    }
}

// Builds a path only; the file need not exist. Being a sibling of the name file, it can be
// exchanged with it by a rename within one folder.
juce::File previousNameFile (const juce::File& nameFile)
{
    return nameFile.getSiblingFile (tallyhoard::kPreviousNameFileName);
}

juce::File lockFile (const juce::File& nameFile)
{
    return nameFile.getSiblingFile (tallyhoard::kLockFileName);
}

Outcome install (const juce::MemoryBlock& bytes, const juce::File& nameFile)
{
    const auto alreadyInstalled = [nameFile]
    {
        return outcome (Kind::unchanged, "These names are already installed as " + nameFile.getFullPathName()
                                             + ": nothing was changed.");
    };

    // Installed already: nothing to do, even without the rights to write the folder.
    const auto withoutRights = [&]() -> std::optional<Outcome>
    {
        // Any failure to read gives no answer here, and the caller then reports that the folder
        // cannot be written.
        juce::MemoryBlock current;
        if (readCurrent (nameFile, current) && current == bytes)
            return alreadyInstalled();
        return std::nullopt;
    };

    // By the time this callback runs, leftovers are settled, so what it reads is the folder's
    // settled state and not that of a half-done change.
    return changeUnderLock (nameFile, [&]
    {
        if (auto refused = refusal (nameFile))
            return *refused;

        const auto previous = previousNameFile (nameFile);
        juce::MemoryBlock current;
        // Fixed once, before the steps: it decides whether steps 2 to 4 run and what the final
        // message says.
        const auto hadNames = entryAt (nameFile) == Entry::file;

        if (hadNames)
            if (const auto read = files::readFile (nameFile, current); read.failed())
                return outcome (Kind::failed, nothingChanged (read.getErrorMessage()));
        // More than a shortcut. With B installed and A kept as previous, installing B again would
        // otherwise put B in previous as well, and A would be lost.
        if (hadNames && current == bytes)
            return alreadyInstalled();
        // Asked before the first file is written, so a refusal leaves nothing to undo.
        if (const auto why = files::whyItCannotBeReplaced (nameFile))
            return outcome (Kind::failed, nothingChanged (*why));

        // This only picks free names; the files come into being step by step below.
        const auto scratch = freshScratch (nameFile);

        // Each step either works or is undone, with the settling rule, before anything is said.
        const auto undoAfter = [&] (const juce::Result& failed) -> Outcome
        {
            // The undo works for steps 2 to 5 because the new names are still under their
            // temporary name when any of them fails, which makes settle take its undoing branch.
            if (auto undone = settle (nameFile, scratch); undone.failed())
                return outcome (Kind::unfinished, failed.getErrorMessage() + ", and undoing what was done failed too: "
                                                  + undone.getErrorMessage() + ". The names installed before are in "
                                                  + nameFile.getFullPathName() + " or "
                                                  + scratch.copyOfCurrent.getFullPathName()
                                                  + ", the previous ones in " + previous.getFullPathName() + " or "
                                                  + scratch.setAside.getFullPathName() + "; the next tallyhoard-names "
                                                  "--install or --remove puts them back in place.");
            return outcome (Kind::failed, nothingChanged (failed.getErrorMessage()));
        };

        // 1. The new names, under a name of their own.
        if (auto written = writeNewFile (scratch.newNames, bytes, nameFile); written.failed())
            return outcome (Kind::failed, nothingChanged (written.getErrorMessage()));

        // Without a name file there is nothing to keep, and the previous file stays as it is.
        // Neither .old nor .none is written then, so an undo leaves the previous file alone too.
        if (hadNames)
        {
            // 2. A copy of the names installed now, to keep.
            if (auto copied = writeNewFile (scratch.copyOfCurrent, current, nameFile); copied.failed())
                return undoAfter (copied);

            // 3. The previous names set aside, or a note that there were none.
            const auto setAside = entryAt (previous) != Entry::none ? moveOver (previous, scratch.setAside)
                                                                    : writeNewFile (scratch.noPrevious, {}, nameFile);
            if (setAside.failed())
                return undoAfter (setAside);

            // 4. The copy becomes the previous names.
            if (auto kept = moveOver (scratch.copyOfCurrent, previous); kept.failed())
                return undoAfter (kept);
        }

        // 5. The new names over the name file: the change.
        if (auto replaced = moveOver (scratch.newNames, nameFile); replaced.failed())
            return undoAfter (replaced);

        // 6. What was set aside goes; one that cannot be deleted now is deleted by the next run.
        deleteEntry (scratch.setAside);
        // Results are not checked, since the change has already happened. A file that stays has no
        // .new beside it, so a later settle treats it as left by a finished change and deletes it.
        deleteEntry (scratch.noPrevious);

        return outcome (Kind::changed, "Installed as " + nameFile.getFullPathName() + ". "
                                       + (hadNames ? "The names it replaced are kept in " + previous.getFullPathName()
                                                     + " (install that file to bring them back)."
                                                   : juce::String ("There was no name file before.")));
    }, withoutRights);
}

Outcome remove (const juce::File& nameFile)
{
    // Serves twice: as the answer when the folder refuses the lock, and again under the lock,
    // where another run may have changed the folder in the meantime.
    const auto nothingToRemove = [nameFile]() -> std::optional<Outcome>
    {
        if (entryAt (nameFile) != Entry::none)
            return std::nullopt;
        return outcome (Kind::unchanged, "There is no name file at " + nameFile.getFullPathName()
                                         + ": nothing to remove.");
    };

    return changeUnderLock (nameFile, [&]
    {
        // This comes before the check for a missing file, so a link or a folder at that name gets
        // its own message.
        if (auto refused = refusal (nameFile))
            return *refused;
        if (auto none = nothingToRemove())
            return *none;

        // One step, so nothing can be half done; the plug-in reads only the name file.
        const auto previous = previousNameFile (nameFile);
        // The rename replaces the names kept so far: with B installed and A as previous, B ends up
        // as previous and A is gone.
        if (auto moved = moveOver (nameFile, previous); moved.failed())
            return outcome (Kind::failed, nothingChanged (moved.getErrorMessage()));

        return outcome (Kind::changed, "Took " + nameFile.getFullPathName() + " away; it is kept as "
                                       + previous.getFullPathName() + " (install that file to bring it back).");
    }, nothingToRemove);
}

// A refused lock has no other answer here, so it is reported as cannotWrite and work is not
// called. The same holds when the lock stays busy or leftovers cannot be settled.
Outcome whileLocked (const juce::File& nameFile, const std::function<Outcome()>& work)
{
    return changeUnderLock (nameFile, work, [] { return std::nullopt; });
}

// Stops at the first failure and leaves the copies made so far in place; copied then lists just
// those. A caller that needs the files to hold still meanwhile can run it inside whileLocked.
juce::Result copyNames (const juce::File& nameFile, const juce::File& folder, juce::StringArray& copied)
{
    for (const auto& entry : nameFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, namesLikeIt()))
    {
        const auto copy = folder.getChildFile (entry.getFileName());
        // The lock file holds no names. On Windows a held one is opened without sharing, so
        // reading it would retry for 3 seconds and then fail the whole copy.
        if (entry.getFileName() == tallyhoard::kLockFileName)
            continue;

        const auto kind = entryAt (entry);
        if (kind == Entry::link)
        {
            // The link is made with its target as stored, not with the contents of the file it
            // leads to. The false means that an entry already at the destination is not
            // overwritten, and the copy fails instead.
            if (! juce::File::createSymbolicLink (copy, entry.getNativeLinkedTarget(), false))
                return juce::Result::fail ("cannot make the link " + copy.getFullPathName());
        }
        else if (kind == Entry::file)
        {
            juce::MemoryBlock bytes;
            if (auto read = files::readFile (entry, bytes); read.failed())
                return read;
            // The source entry is passed along as the file to model the copy on; the Windows
            // version ignores it.
            if (auto written = writeNewFile (copy, bytes, entry); written.failed())
                return written;
        }
        else
        {
            // Folders, and entries that vanished since the listing, are passed over without an
            // error and are not listed in copied.
            continue;
        }
        copied.add (entry.getFileName());
    }
    return juce::Result::ok();
}
}
