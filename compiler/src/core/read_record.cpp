/*
 * Collects the paths read on a thread: note_read walks a thread-local chain of recordings from the
 * innermost outward and adds the path to each record, which drops repeats.
 */
#include "core/read_record.hpp"

namespace qenc::files {

namespace {

// The innermost recording of this thread; each one links to the one it is
// nested in.
thread_local RecordingReads* t_recording = nullptr;

}  // namespace

void ReadRecord::add(const std::filesystem::path& path) {
    if (seen_.insert(path.native()).second) files_.push_back(path);
}

std::vector<std::filesystem::path> ReadRecord::resolved(const PathResolver& paths) const {
    std::vector<std::filesystem::path> out;
    out.reserve(files_.size());
    std::unordered_set<std::string> kept;
    for (const std::filesystem::path& file : files_) {
        std::filesystem::path resolved = paths.resolve(file);
        if (kept.insert(resolved.native()).second) out.push_back(std::move(resolved));
    }
    return out;
}

RecordingReads::RecordingReads(ReadRecord& record) : record_(record), outer_(t_recording) { t_recording = this; }

// Hands the thread back to the enclosing recording, so recordings must end in reverse order of
// their creation and on the thread that made them.
RecordingReads::~RecordingReads() { t_recording = outer_; }

void note_read(const std::filesystem::path& path) {
    for (RecordingReads* recording = t_recording; recording != nullptr; recording = recording->outer_) {
        recording->record_.add(path);
    }
}

}  // namespace qenc::files
