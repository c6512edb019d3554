#include "backup/RestoreJournal.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/Cleanup.h"
#include "backup/WorkLayout.h"
#include "platform/AtomicFile.h"
#include "platform/FolderOps.h"
#include "platform/FreeSpace.h"
#include "platform/ReadFile.h"
#include "platform/TreeCopy.h"
#include "platform/WorkFolder.h"

namespace parlo {

namespace {

// Version 2 names everything relative to the game folder, so a journal is recovered where the game
// folder now is (moved or copied); version 1 held absolute paths.
constexpr const char* kMagic = "parlo-journal 2";
constexpr const char* kMagicV1 = "parlo-journal 1";

// Paths may hold any byte but NUL; tabs, line ends, '%' and control bytes are written as %XX.
std::string Escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : s) {
        if (ch < 0x20 || ch == 0x7f || ch == '%') {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

bool Unescape(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return false;
        auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
        int hi = digit(s[i + 1]), lo = digit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

const char* PhaseName(JournalState::Phase p) {
    switch (p) {
        case JournalState::Phase::Staging: return "staging";
        case JournalState::Phase::Forward: return "forward";
        case JournalState::Phase::RollBack: return "rollback";
        case JournalState::Phase::Committed: return "committed";
    }
    return "?";
}

// Every path as the journal names it; false when one lies where no run may touch.
bool Serialize(const SarvoPaths& sarvo, const JournalState& state, std::string& out, std::string& cause) {
    JournalState s = state;
    auto rel = [&](std::string& p) {
        if (p.empty()) return true;
        std::string r = sarvo.Relative(p);
        std::string back;
        if (r.empty() || !sarvo.FromRelative(r, back, false)) {
            cause = p + " lies outside the game folder's category folders and Sarvo";
            return false;
        }
        p = std::move(r);
        return true;
    };
    for (std::string& m : s.made)
        if (!rel(m)) return false;
    for (std::string& m : s.stages)
        if (!rel(m)) return false;
    for (std::string& m : s.discard)
        if (!rel(m)) return false;
    for (JournalStep& st : s.steps)
        if (!rel(st.from) || !rel(st.to) || !rel(st.temp)) return false;
    out = std::string(kMagic) + "\n";
    out += "what\t" + Escape(s.what) + "\n";
    out += std::string("phase\t") + PhaseName(s.phase) + "\t" + std::to_string(s.index) + "\n";
    for (const std::string& st : s.stages) out += "stage\t" + Escape(st) + "\n";
    for (const std::string& m : s.made) out += "made\t" + Escape(m) + "\n";
    for (const JournalStep& st : s.steps) {
        if (st.kind == JournalStep::Kind::Rename)
            out += "rename\t" + Escape(st.from) + "\t" + Escape(st.to) + "\n";
        else
            out += "copy\t" + Escape(st.from) + "\t" + Escape(st.temp) + "\t" + Escape(st.to) + "\n";
    }
    for (const std::string& d : s.discard) out += "discard\t" + Escape(d) + "\n";
    out += "end\n";
    return true;
}

// Reads a journal and turns every name it holds into a path here; false when it cannot be read or
// names anything but the category folders, the names beside them and Sarvo's work folders.
bool Parse(const SarvoPaths& sarvo, const std::string& text, JournalState& s) {
    s = {};
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || (line != kMagic && line != kMagicV1)) return false;
    const bool absolute = line == kMagicV1;
    bool named = true;
    auto here = [&](std::string& p, bool optional) {
        if (optional && p.empty()) return;
        std::string rel = p;
        if (absolute) {
            // An earlier version's journal: only what lies below this game folder is taken.
            const std::string prefix = sarvo.game + "/";
            if (p.compare(0, prefix.size(), prefix) != 0) {
                named = false;
                return;
            }
            rel = p.substr(prefix.size());
        }
        if (!sarvo.FromRelative(rel, p)) named = false;
    };
    bool ended = false, phased = false;
    while (std::getline(in, line)) {
        if (ended) return false;
        std::vector<std::string> f = Fields(line);
        std::vector<std::string> v(f.size());
        for (size_t i = 1; i < f.size(); ++i)
            if (!Unescape(f[i], v[i])) return false;
        const std::string& key = f[0];
        if (key == "end" && f.size() == 1) {
            ended = true;
        } else if (key == "what" && f.size() == 2) {
            s.what = v[1];
        } else if (key == "phase" && f.size() == 3) {
            if (f[1] == "staging")
                s.phase = JournalState::Phase::Staging;
            else if (f[1] == "forward")
                s.phase = JournalState::Phase::Forward;
            else if (f[1] == "rollback")
                s.phase = JournalState::Phase::RollBack;
            else if (f[1] == "committed")
                s.phase = JournalState::Phase::Committed;
            else
                return false;
            char* endp = nullptr;
            s.index = std::strtoull(f[2].c_str(), &endp, 10);
            if (f[2].empty() || *endp != '\0') return false;
            phased = true;
        } else if (key == "stage" && f.size() == 2) {
            if (!v[1].empty()) s.stages.push_back(v[1]);
        } else if (key == "made" && f.size() == 2) {
            s.made.push_back(v[1]);
        } else if (key == "rename" && f.size() == 3) {
            s.steps.push_back({JournalStep::Kind::Rename, v[1], v[2], {}});
        } else if (key == "copy" && f.size() == 4) {
            s.steps.push_back({JournalStep::Kind::Copy, v[1], v[3], v[2]});
        } else if (key == "discard" && f.size() == 2) {
            s.discard.push_back(v[1]);
        } else {
            return false;
        }
    }
    if (!ended || !phased) return false;
    for (std::string& m : s.made) here(m, false);
    for (std::string& m : s.stages) here(m, false);
    for (std::string& m : s.discard) here(m, false);
    for (JournalStep& st : s.steps) {
        here(st.from, false);
        here(st.to, false);
        here(st.temp, st.kind == JournalStep::Kind::Rename);
    }
    if (!named) return false;
    if ((s.phase == JournalState::Phase::Forward || s.phase == JournalState::Phase::RollBack) &&
        s.index >= s.steps.size())
        return false;
    return true;
}

bool Point(const RestoreOptions& options, std::string_view where) { return !options.step || options.step(where); }

bool IsDone(const JournalStep& st) {
    if (st.kind == JournalStep::Kind::Copy) return EntryExists(st.to);
    return !EntryExists(st.from) && EntryExists(st.to);
}

RestoreResult Do(const SarvoPaths& sarvo, const JournalStep& st, const RestoreOptions& options) {
    if (st.kind == JournalStep::Kind::Rename) {
        Result<FolderCode> r = RenameEntry(st.from, st.to);
        if (!r.Is(FolderCode::Done)) return {RestoreCode::FolderInTheWay, r.cause};
        return RestoreCode::Done;
    }
    if (!Dispose(sarvo, st.temp)) return {RestoreCode::CopyFailed, "cannot remove " + st.temp};
    TreeListing listing;
    Result<CopyCode> c = ListTree(st.from, listing);
    if (c.Is(CopyCode::Done)) c = CopyListedTree(st.from, listing, st.temp, options.threads, DataSync::Now);
    if (c.Is(CopyCode::Done) && !Point(options, "copied"))
        c = {CopyCode::Failed, "stopped after the copy of " + st.from};
    if (c.Is(CopyCode::Done)) {
        Result<FolderCode> r = RenameEntry(st.temp, st.to);
        if (!r.Is(FolderCode::Done)) c = {CopyCode::Failed, r.cause};
    }
    if (!c.Is(CopyCode::Done)) {
        Dispose(sarvo, st.temp);
        return {RestoreCode::CopyFailed, c.cause};
    }
    return RestoreCode::Done;
}

bool Undo(const SarvoPaths& sarvo, const JournalStep& st, std::string& cause) {
    if (st.kind == JournalStep::Kind::Copy) {
        if (Dispose(sarvo, st.to)) return true;
        cause = "cannot remove the copy " + st.to;
        return false;
    }
    Result<FolderCode> r = RenameEntry(st.to, st.from);
    if (r.Is(FolderCode::Done)) return true;
    cause = "cannot put back " + st.from + ": " + r.cause;
    return false;
}

void RemoveJournal(const SarvoPaths& sarvo) {
    std::error_code ec;
    std::filesystem::remove(sarvo.journal, ec);
    SyncFolder(sarvo.sarvo);
    if (sarvo.present) RemoveMarkedFolderIfEmpty(sarvo.handle->fd(), kWorkName);
}

bool WriteJournal(const SarvoPaths& sarvo, const JournalState& s, std::string& cause) {
    std::string text;
    if (!Serialize(sarvo, s, text, cause)) return false;
    if (WriteFileAtomically(sarvo.journal, text, 0600)) return true;
    cause = "cannot write " + sarvo.journal + ": " + std::strerror(errno);
    return false;
}

// Undoes the done steps from `from` down to 0, recording in the journal which step is being
// undone (a step's test needs the steps before it done, which a resumed rollback could not
// otherwise know); then removes the run's work folder and made folders.
RestoreResult RollBack(const SarvoPaths& sarvo, JournalState s, size_t from, bool any, const RestoreOptions& options) {
    std::string cause;
    for (size_t k = from + 1; any && k-- > 0;) {
        s.phase = JournalState::Phase::RollBack;
        s.index = k;
        if (!WriteJournal(sarvo, s, cause)) return {RestoreCode::Unfinished, s.what + ": " + cause};
        const JournalStep& st = s.steps[k];
        if (!IsDone(st)) continue;
        if (!Undo(sarvo, st, cause)) return {RestoreCode::Unfinished, s.what + ": " + cause};
        Point(options, "undone");
    }
    for (const JournalStep& st : s.steps)
        if (st.kind == JournalStep::Kind::Copy) Dispose(sarvo, st.temp);
    for (const std::string& st : s.stages)
        if (!Dispose(sarvo, st)) return {RestoreCode::Unfinished, s.what + ": cannot remove " + st};
    for (size_t k = s.made.size(); k-- > 0;) {
        std::error_code ec;
        std::filesystem::remove(s.made[k], ec);  // only when still empty
    }
    RemoveJournal(sarvo);
    return RestoreCode::Done;
}

// After the commit: what the run replaced goes to the trash (deleted there off the user's wait;
// on another file system at once), its work folder goes.
RestoreResult Finish(const SarvoPaths& sarvo, const JournalState& s, const RestoreOptions& options) {
    std::string left;
    for (const std::string& d : s.discard) {
        if (EntryExists(d) && !MoveToTrash(sarvo, d) && !Dispose(sarvo, d)) left += (left.empty() ? "" : ", ") + d;
        Point(options, "disposed");
    }
    for (const JournalStep& st : s.steps)
        if (st.kind == JournalStep::Kind::Copy) Dispose(sarvo, st.temp);
    for (const std::string& st : s.stages)
        if (!Dispose(sarvo, st)) left += (left.empty() ? "" : ", ") + st;
    // What could not go stays named in the committed journal, for the next recovery to finish:
    // nothing but the journal may say which folders of such names are Parlo's.
    if (left.empty()) RemoveJournal(sarvo);
    Point(options, "finished");
    // The new folder is in place; what could not be removed is found again by the next recovery.
    if (!left.empty()) return {RestoreCode::Done, s.what + ": cannot remove " + left};
    return RestoreCode::Done;
}

}  // namespace

Transaction::Transaction(const SarvoPaths& sarvo, std::string what, const RestoreOptions& options)
    : sarvo_(sarvo), options_(options) {
    state_.what = std::move(what);
}

bool Transaction::Point(std::string_view where) const { return parlo::Point(options_, where); }

bool Transaction::Write(std::string& cause) { return WriteJournal(sarvo_, state_, cause); }

RestoreResult Transaction::Begin(std::vector<std::string> made, std::string stage) {
    return Begin(std::move(made), std::vector<std::string>{std::move(stage)});
}

RestoreResult Transaction::Begin(std::vector<std::string> made, std::vector<std::string> stages) {
    state_.made = std::move(made);
    state_.stages.clear();
    for (std::string& st : stages)
        if (!st.empty()) state_.stages.push_back(std::move(st));
    state_.phase = JournalState::Phase::Staging;
    RestoreResult work = sarvo_.MakeWorkFolder(kWorkName);
    if (!work.Is(RestoreCode::Done)) return work;
    std::string cause;
    if (!Write(cause)) return {RestoreCode::WorkFolderFailed, cause};
    Point("begun");
    return RestoreCode::Done;
}

void Transaction::Rename(const std::string& from, const std::string& to) {
    state_.steps.push_back({JournalStep::Kind::Rename, from, to, {}});
}

void Transaction::Move(const std::string& from, const std::string& to, const std::string& copyTemp,
                       const std::string& aside) {
    if (FileSystemOf(from) == FileSystemOf(ParentFolder(to))) {
        Rename(from, to);
        return;
    }
    // Across file systems: the copy arrives whole, then the source is only renamed aside. Undoing
    // the move is removing the copy and renaming the source back; nothing is deleted before the
    // commit, so no half-deleted source can ever be left to put back.
    state_.steps.push_back({JournalStep::Kind::Copy, from, to, copyTemp});
    Rename(from, aside);
    Discard(aside);
}

void Transaction::Discard(const std::string& path) { state_.discard.push_back(path); }

RestoreResult Transaction::Abort(RestoreResult why) {
    RestoreResult r = RollBack(sarvo_, state_, 0, false, options_);
    return r.Is(RestoreCode::Done) ? why : r;
}

RestoreResult Transaction::Commit(RestoreCode failure) {
    state_.phase = JournalState::Phase::Forward;
    for (size_t i = 0; i < state_.steps.size(); ++i) {
        state_.index = i;
        std::string cause;
        RestoreResult r = RestoreCode::Done;
        if (!Write(cause))
            r = {RestoreCode::WorkFolderFailed, cause};
        else if (!Point("step"))
            r = {failure, "stopped before " + state_.steps[i].from};
        else
            r = Do(sarvo_, state_.steps[i], options_);
        if (!r.Is(RestoreCode::Done)) {
            // The failed step may still have happened (a rename whose sync failed): ask the disk.
            RestoreResult back = RollBack(sarvo_, state_, i, true, options_);
            if (!back.Is(RestoreCode::Done)) return back;
            const bool own = r.Is(RestoreCode::WorkFolderFailed) || r.Is(RestoreCode::CopyFailed);
            return {own ? r.code : failure, state_.what + ": " + r.cause};
        }
        Point("did");
    }
    state_.phase = JournalState::Phase::Committed;
    std::string cause;
    if (!Write(cause)) {
        // Every step is done, so the run stands. The journal still names the last step, which
        // the next recovery finds done and finishes; what it replaced stays until then, as the
        // finding depends on it.
        return {RestoreCode::Done, state_.what + ": " + cause};
    }
    Point("committed");
    return Finish(sarvo_, state_, options_);
}

RestoreResult ResolveJournal(const SarvoPaths& sarvo, const RestoreOptions& options) {
    if (!sarvo.present) return RestoreCode::Done;
    const std::string shown = sarvo.shownSarvo + "/" + kJournalName;
    std::string text;
    Result<ReadCode> read = ReadOutsideFileAt(sarvo.handle->fd(), kJournalName, text, {1u << 20, false});
    if (read.Is(ReadCode::Missing)) return RestoreCode::Done;
    if (!read.Is(ReadCode::Done)) return {RestoreCode::JournalUnreadable, shown + ": " + read.cause};
    JournalState s;
    if (!Parse(sarvo, text, s))
        return {RestoreCode::JournalUnreadable,
                shown + " cannot be understood or names folders outside the game folder"};
    switch (s.phase) {
        case JournalState::Phase::Staging: return RollBack(sarvo, s, 0, false, options);
        case JournalState::Phase::Committed: return Finish(sarvo, s, options);
        case JournalState::Phase::RollBack: return RollBack(sarvo, s, s.index, true, options);
        case JournalState::Phase::Forward: break;
    }
    // The last step done means the run had committed; anything earlier is undone.
    if (s.index + 1 == s.steps.size() && IsDone(s.steps[s.index])) return Finish(sarvo, s, options);
    return RollBack(sarvo, s, s.index, true, options);
}

bool Dispose(const SarvoPaths& sarvo, const std::string& path) {
    (void)sarvo;
    return DeleteFolderTree(path);
}

}  // namespace parlo
